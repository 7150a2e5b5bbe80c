// Package structure: a module without a package statement, a package
// declared twice, a subroutine defined twice in one package.
#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/walker.hpp"

#include "base/white_space.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

bool is_script_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "..") return false;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "t" || ext == "pl" || ext == "cgi" || ext == "plx" || ext == "psgi";
}

bool starts_with_shebang(std::string_view text) {
  // Leading white space (Unicode's included) is skipped; the trim takes both
  // ends, and only the start matters here.
  return base::trim(text, base::unicode_white_space).starts_with("#!");
}

// A named sub's qualified name, where `node` defines one in `package`.
// `sub name;` declares without defining: it has an empty body span.
void record_defined_sub(const parser::Node& node, const std::string& package,
                        std::vector<std::pair<std::string, base::ByteSpan>>& out) {
  const auto* sub = node.kind.get_if<k::Subroutine>();
  if (!sub || !sub->name || !sub->name_span || !sub->body || sub->body->location.empty()) return;
  out.emplace_back(sub->name->find("::") != std::string::npos ? *sub->name : package + "::" + *sub->name,
                   *sub->name_span);
}

// Qualified names of named subroutines. A package block, or a block that
// holds `package NAME;`, ends its package with the block.
void collect_qualified_subs(const parser::Node& node, std::string& package,
                            std::vector<std::pair<std::string, base::ByteSpan>>& out, unsigned depth) {
  if (depth > kMaxLintDepth) return;
  if (const auto* pkg = node.kind.get_if<k::Package>()) {
    if (pkg->block) {
      std::string saved = package;
      package = pkg->name;
      collect_qualified_subs(*pkg->block, package, out, depth + 1);
      package = std::move(saved);
    } else {
      package = pkg->name;
    }
    return;
  }
  record_defined_sub(node, package, out);
  if (node.kind.is<k::Block>()) {
    std::string saved = package;
    node.for_each_child([&](const parser::Node& child) { collect_qualified_subs(child, package, out, depth + 1); });
    package = std::move(saved);
    return;
  }
  node.for_each_child([&](const parser::Node& child) { collect_qualified_subs(child, package, out, depth + 1); });
}

} // namespace

void check_missing_package_declaration(const parser::Node& root, std::string_view text,
                                       const std::optional<std::string>& file_path, DiagnosticList& out) {
  const auto* program = root.kind.get_if<k::Program>();
  if (!program) return;
  if (file_path && is_script_path(*file_path)) return;
  // A new, empty buffer is not a module yet.
  if (!file_path && program->statements.empty()) return;
  if (starts_with_shebang(text)) return;
  for (const auto& s : program->statements)
    if (s.kind.is<k::Package>()) return;
  out.push_back(make_diagnostic(
      {0, 0}, DiagnosticSeverity::Warning, "PL200",
      "This file has no package declaration. Add 'package MyModule;' to declare the package namespace.",
      "Add 'package MyModule;' at the top of the file"));
}

void check_duplicate_package(const NodeIndex& nodes, DiagnosticList& out) {
  std::unordered_map<std::string_view, std::size_t> counts;
  nodes.for_each<k::Package>([&](const parser::Node& node) {
    const auto* pkg = node.kind.get_if<k::Package>();
    if (!pkg) return;
    if (++counts[pkg->name] < 2) return;
    out.push_back(make_diagnostic(pkg->name_span, DiagnosticSeverity::Warning, "PL201",
                                  "Package '" + pkg->name + "' is declared more than once in this file",
                                  "Remove the duplicate 'package " + pkg->name + ";' declaration"));
  });
}

namespace {

// The same names from the index, where no node lies below the depth the
// walk above stops at: a package statement's name holds until the end of
// the innermost block around it (a package block's, until the end of that
// block), and the index says where each block's subtree ends. A name is
// kept as its package and its own name, both the tree's, with a hash of
// the qualified name made from the two: a module of a thousand subs makes
// no string for a name unless another has its hash.
struct QualifiedSub {
  std::string_view package; // empty when the name is qualified itself
  std::string_view name;
  base::ByteSpan span;
  std::uint64_t hash;
  std::uint32_t position = 0; // of the sub, in walk order (the index's walks only)
};

// A qualified name's hash, fed its pieces in turn: eight bytes at a time,
// each step a bijection of the running value, closed by the length (equal
// names, equal hashes, whatever their pieces; the rare unequal names of
// one hash are told apart whole).
class NameHash {
public:
  void add(std::string_view piece) {
    size_ += piece.size();
    for (const char c : piece) {
      word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * filled_);
      if (++filled_ == 8) {
        h_ = (h_ ^ word_) * kMultiplier;
        h_ ^= h_ >> 32;
        word_ = 0;
        filled_ = 0;
      }
    }
  }
  std::uint64_t finish() const {
    const std::uint64_t h = (h_ ^ word_ ^ (static_cast<std::uint64_t>(size_) << 56)) * kMultiplier;
    return h ^ (h >> 29);
  }

private:
  static constexpr std::uint64_t kMultiplier = 0x9fb21c651e98df25ULL;
  std::uint64_t h_ = 0x2d358dccaa6c78a5ULL;
  std::uint64_t word_ = 0;
  unsigned filled_ = 0;
  std::size_t size_ = 0;
};

// The hash of a package's prefix ("P::"), made once for the run of subs
// that share the package.
struct PackagePrefix {
  std::string_view package;
  NameHash hash;
  bool made = false;
  const NameHash& of(std::string_view p) {
    if (!made || p.data() != package.data() || p.size() != package.size()) {
      package = p;
      hash = NameHash();
      hash.add(p);
      hash.add("::");
      made = true;
    }
    return hash;
  }
};

QualifiedSub qualified(std::string_view package, std::string_view name, base::ByteSpan span, PackagePrefix& prefix) {
  NameHash hash;
  if (name.find("::") != std::string_view::npos) package = {};
  else hash = prefix.of(package);
  hash.add(name);
  return {package, name, span, hash.finish()};
}

std::string qualified_name(const QualifiedSub& sub) {
  if (sub.name.find("::") != std::string_view::npos) return std::string(sub.name);
  std::string out;
  out.reserve(sub.package.size() + 2 + sub.name.size());
  out += sub.package;
  out += "::";
  out += sub.name;
  return out;
}

// Appends a defined sub's qualified name, as both walks qualify it.
void add_qualified_sub(const k::Subroutine& sub, std::string_view package, std::vector<QualifiedSub>& out,
                       PackagePrefix& prefix, std::uint32_t position) {
  // `sub name;` declares without defining: it has an empty body span.
  if (!sub.name || !sub.name_span || !sub.body || sub.body->location.empty()) return;
  out.push_back(qualified(package, *sub.name, *sub.name_span, prefix));
  out.back().position = position;
}

// Whether every package statement of the tree is a top-level one without
// a block: the package of any node is then that of the last such
// statement before it, whatever blocks lie between.
bool packages_only_at_top_level(const NodeIndex& nodes) {
  const auto* program = nodes.root().kind.get_if<k::Program>();
  if (!program) return false;
  std::size_t top = 0;
  for (const auto& statement : program->statements)
    if (const auto* pkg = statement.kind.get_if<k::Package>()) {
      if (pkg->block) return false;
      ++top;
    }
  return top == nodes.count<k::Package>();
}

void collect_qualified_subs(const NodeIndex& nodes, std::vector<QualifiedSub>& out) {
  PackagePrefix prefix;
  if (packages_only_at_top_level(nodes)) {
    // No block ends a package: the subs and the package statements alone,
    // each sub under the last package statement before it.
    std::vector<std::pair<std::uint32_t, std::string_view>> packages;
    nodes.for_each_spanned<k::Package>([&](const parser::Node& node, NodeIndex::Span at) {
      packages.emplace_back(at.position, node.kind.get_if<k::Package>()->name);
    });
    std::string_view package = "main";
    std::size_t next = 0;
    out.reserve(nodes.count<k::Subroutine>());
    nodes.for_each_spanned<k::Subroutine>([&](const parser::Node& node, NodeIndex::Span at) {
      while (next < packages.size() && packages[next].first < at.position) package = packages[next++].second;
      add_qualified_sub(*node.kind.get_if<k::Subroutine>(), package, out, prefix, at.position);
    });
    return;
  }
  std::string_view package = "main";
  std::vector<std::pair<std::uint32_t, std::string_view>> restore; // subtree end, package to restore there
  nodes.for_each_spanned<k::Package, k::Subroutine, k::Block>([&](const parser::Node& node, NodeIndex::Span at) {
    while (!restore.empty() && restore.back().first <= at.position) {
      package = restore.back().second;
      restore.pop_back();
    }
    if (const auto* pkg = node.kind.get_if<k::Package>()) {
      if (pkg->block) restore.emplace_back(at.end, package);
      package = pkg->name;
      return;
    }
    if (const auto* sub = node.kind.get_if<k::Subroutine>()) {
      add_qualified_sub(*sub, package, out, prefix, at.position);
      return;
    }
    restore.emplace_back(at.end, package);
  });
}

} // namespace

namespace {

// Every definition but the first of its name, in definition order: found by
// sorting the names' hashes with their places (no node allocated per name,
// a module has a thousand subs); names of one hash are then compared whole.
std::vector<std::uint32_t> repeated_subs(const std::vector<QualifiedSub>& subs) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed;
  hashed.reserve(subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) hashed.emplace_back(subs[i].hash, static_cast<std::uint32_t>(i));
  std::sort(hashed.begin(), hashed.end());
  std::vector<std::uint32_t> repeated;
  std::vector<std::string> first_names;
  for (std::size_t run = 0; run < hashed.size();) {
    std::size_t end = run + 1;
    while (end < hashed.size() && hashed[end].first == hashed[run].first) ++end;
    if (end == run + 1) {
      run = end;
      continue;
    }
    // Within a run places ascend: each name's first place there is kept
    // (a run is one name but for a rare collision), and every later place
    // of a kept name is a repeat.
    first_names.assign(1, qualified_name(subs[hashed[run].second]));
    for (std::size_t i = run + 1; i < end; ++i) {
      std::string name = qualified_name(subs[hashed[i].second]);
      if (std::find(first_names.begin(), first_names.end(), name) != first_names.end())
        repeated.push_back(hashed[i].second);
      else
        first_names.push_back(std::move(name));
    }
    run = end;
  }
  std::sort(repeated.begin(), repeated.end());
  return repeated;
}

std::string short_name_of(const QualifiedSub& sub) {
  const std::string name = qualified_name(sub);
  const std::size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

void report_repeat(base::ByteSpan span, const std::string& short_name, DiagnosticList& out) {
  out.push_back(make_diagnostic(span, DiagnosticSeverity::Warning, "PL300",
                                "Subroutine '" + short_name + "' is defined more than once",
                                "Remove or rename the duplicate 'sub " + short_name + "' definition"));
}

} // namespace

void check_duplicate_subroutine(const NodeIndex& nodes, DiagnosticList& out) {
  std::vector<QualifiedSub> subs;
  // The deep walk's names, which the views above point into.
  std::vector<std::pair<std::string, base::ByteSpan>> found;
  if (nodes.deepest() <= kMaxLintDepth) {
    collect_qualified_subs(nodes, subs);
  } else {
    std::string package = "main";
    collect_qualified_subs(nodes.root(), package, found, 0);
    subs.reserve(found.size());
    PackagePrefix prefix;
    for (const auto& [name, span] : found) subs.push_back(qualified({}, name, span, prefix));
  }
  for (const std::uint32_t i : repeated_subs(subs)) report_repeat(subs[i].span, short_name_of(subs[i]), out);
}

namespace {

constexpr std::uint8_t kSubSlot = detail::kNodeIndexSlot[parser::kind_index_v<k::Subroutine>];
constexpr std::uint8_t kPackageSlot = detail::kNodeIndexSlot[parser::kind_index_v<k::Package>];

// What a top-level statement holding a sub or a package defines, as
// `DuplicateSubsMemo::names` spells it: only a statement that is itself
// the one sub (defined as `add_qualified_sub` takes it) or package in it.
void plain_names(const parser::Node& statement, const StatementNodes& record, std::string& out) {
  out.clear();
  if (const auto* sub = statement.kind.get_if<k::Subroutine>();
      sub && record.kinds[kSubSlot] == 1 && record.kinds[kPackageSlot] == 0 && sub->name) {
    out += sub->name_span && sub->body && !sub->body->location.empty() ? 'S' : 's';
    out += *sub->name;
    return;
  }
  if (const auto* pkg = statement.kind.get_if<k::Package>();
      pkg && !pkg->block && record.kinds[kSubSlot] == 0 && record.kinds[kPackageSlot] == 1) {
    out += 'P';
    out += pkg->name;
    return;
  }
  out = "?";
}

// Whether the statements holding a sub or a package define, in order, the
// names the memo's run read, and every one whose key changed holds none of
// the memo's repeats: the names qualify alike, so their repeats are the
// same, and each stays where it was in its statement.
bool same_names(const DuplicateSubsMemo& memo, const std::vector<std::uint64_t>& keys,
                const std::vector<std::uint32_t>& holders, const std::vector<StatementKey>& statements,
                const std::vector<StatementNodes>& records) {
  std::string names;
  std::size_t repeat = 0;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (keys[j] == memo.keys[j]) continue;
    while (repeat < memo.repeats.size() && memo.repeats[repeat].holder < j) ++repeat;
    if (repeat < memo.repeats.size() && memo.repeats[repeat].holder == j) return false;
    plain_names(*statements[holders[j]].node, records[holders[j]], names);
    if (names == "?") return false;
    std::uint32_t size = 0;
    std::memcpy(&size, memo.names.data() + memo.name_at[j], sizeof size);
    if (std::string_view(memo.names).substr(memo.name_at[j] + sizeof size, size) != names) return false;
  }
  return true;
}

} // namespace

void check_duplicate_subroutine(const NodeIndex& nodes, const std::vector<StatementKey>& statements,
                                DuplicateSubsMemo& memo, DiagnosticList& out) {
  const std::vector<StatementNodes>& records = nodes.statement_nodes();
  const std::vector<std::uint32_t>& positions = nodes.statement_positions();
  // Only where each sub's package is that of the last top-level package
  // statement before it: the names are then a function of the statements
  // that hold a sub or a package, in order.
  if (statements.size() != positions.size() || records.size() != positions.size() ||
      nodes.deepest() > kMaxLintDepth || !packages_only_at_top_level(nodes)) {
    memo = {};
    check_duplicate_subroutine(nodes, out);
    return;
  }
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> holders; // their places among the statements
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].kinds[kSubSlot] != 0 || records[i].kinds[kPackageSlot] != 0) {
      keys.push_back(statements[i].key);
      holders.push_back(static_cast<std::uint32_t>(i));
    }
  if (memo.valid && memo.keys.size() == keys.size() && memo.name_at.size() == keys.size() &&
      same_names(memo, keys, holders, statements, records)) {
    for (const auto& r : memo.repeats) {
      const std::size_t start = statements[holders[r.holder]].node->location.start;
      report_repeat({start + r.relative.start, start + r.relative.end}, r.short_name, out);
    }
    memo.keys = std::move(keys);
    return;
  }
  std::vector<QualifiedSub> subs;
  collect_qualified_subs(nodes, subs);
  memo.valid = true;
  memo.keys = std::move(keys);
  memo.names.clear();
  memo.name_at.clear();
  memo.name_at.reserve(holders.size());
  std::string scratch;
  for (const std::uint32_t holder : holders) {
    memo.name_at.push_back(static_cast<std::uint32_t>(memo.names.size()));
    plain_names(*statements[holder].node, records[holder], scratch);
    const auto size = static_cast<std::uint32_t>(scratch.size());
    memo.names.append(reinterpret_cast<const char*>(&size), sizeof size);
    memo.names += scratch;
  }
  memo.repeats.clear();
  for (const std::uint32_t i : repeated_subs(subs)) {
    const QualifiedSub& sub = subs[i];
    std::string short_name = short_name_of(sub);
    report_repeat(sub.span, short_name, out);
    // Its statement: the last one starting at or before it in walk order.
    const auto after = std::upper_bound(positions.begin(), positions.end(), sub.position);
    const auto statement = static_cast<std::uint32_t>(after - positions.begin()) - 1;
    const std::size_t start = statements[statement].node->location.start;
    const auto holder = static_cast<std::uint32_t>(std::lower_bound(holders.begin(), holders.end(), statement) -
                                                   holders.begin());
    if (holder >= holders.size() || holders[holder] != statement || sub.span.start < start) {
      // Not where the memo could place it again.
      memo = {};
      continue;
    }
    memo.repeats.push_back({holder, {sub.span.start - start, sub.span.end - start}, std::move(short_name)});
  }
}

} // namespace vandrel::ide::diagnostics
