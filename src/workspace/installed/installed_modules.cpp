// Installed module summaries: one parse per file and change, the class
// models of the file's packages kept as names and positions.
#include "workspace/installed/installed_modules.hpp"

#include "base/file_read.hpp"
#include "base/line_index.hpp"
#include "base/siphash.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "parser/parse.hpp"
#include "perl/modules/module_path.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/monkey_patch.hpp"
#include "semantic/classes/parent_choices.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/model/semantic_analyzer.hpp"

#include <algorithm>
#include <system_error>

namespace vandrel::workspace::installed {

namespace {

namespace fs = std::filesystem;

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t line_start_of(std::string_view text, std::size_t at) {
  const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

bool only_blanks(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Named subs by package, walked over the tree the way perl compiles them:
// `package NAME;` holds to the end of its block, `package NAME { }` for its
// block, `sub Other::name` belongs to Other.
class SubWalk {
public:
  SubWalk(InstalledModuleFile& out, const base::LineIndex& lines, std::string_view text)
      : out_(out), lines_(lines), text_(text) {}
  void program(const parser::Node& root) {
    if (const auto* p = root.kind.get_if<parser::kinds::Program>()) list(p->statements, "main", 0);
  }
  InstalledPackage& of(const std::string& name) {
    for (auto& p : out_.packages)
      if (p.name == name) return p;
    InstalledPackage& added = out_.packages.emplace_back();
    added.name = name;
    return added;
  }

private:
  static constexpr int kMaxDepth = 256;

  void list(const parser::kinds::NodeList& statements, std::string package, int depth) {
    for (const auto& statement : statements) {
      if (const auto* p = statement.kind.get_if<parser::kinds::Package>()) {
        InstalledPackage& declared = of(p->name);
        if (!declared.declaration)
          declared.declaration = range(p->name_span.start, p->name_span.end);
        if (p->block) node(*p->block, p->name, depth + 1);
        else package = p->name;
        continue;
      }
      node(statement, package, depth + 1);
    }
  }
  void node(const parser::Node& n, const std::string& package, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* b = n.kind.get_if<parser::kinds::Block>()) {
      list(b->statements, package, depth);
      return;
    }
    // `sub new;` only declares the name (Digest::base lists what subclasses
    // implement): perl's `defined &new` is false, and a call goes on past it.
    if (const auto* s = n.kind.get_if<parser::kinds::Subroutine>(); s && s->name && !s->name->empty() && has_block(*s)) {
      std::string_view name = *s->name;
      std::string owner = package;
      if (const auto sep = name.rfind("::"); sep != std::string_view::npos) {
        owner = std::string(name.substr(0, sep));
        name.remove_prefix(sep + 2);
      }
      if (!owner.empty() && !name.empty()) {
        const auto span = s->name_span.value_or(n.location);
        const std::size_t start = span.end >= name.size() ? span.end - name.size() : span.start;
        of(owner).subs.push_back(InstalledSub{std::string(name), range(start, span.end), {}});
      }
    } else if (const auto* m = n.kind.get_if<parser::kinds::Method>(); m && !m->name.empty()) {
      const auto span = m->name_span.value_or(n.location);
      of(package).subs.push_back(InstalledSub{m->name, range(span.start, span.end), {}});
    } else if (const auto* a = n.kind.get_if<parser::kinds::Assignment>(); a && a->op == "=" && a->lhs && a->rhs) {
      glob_assignment(*a->lhs, *a->rhs, package);
    }
    // Under a condition the alias may never be made (File::Spec::Unix binds
    // `canonpath` only where no XS one exists): such a glob keeps its line.
    const bool conditional = n.kind.is<parser::kinds::StatementModifier>() || n.kind.is<parser::kinds::If>();
    conditional_ += conditional ? 1 : 0;
    n.for_each_child([&](const parser::Node& child) { node(child, package, depth + 1); });
    conditional_ -= conditional ? 1 : 0;
  }
  // A body in braces, not the `;` of a forward declaration.
  bool has_block(const parser::kinds::Subroutine& s) const {
    if (!s.body) return false;
    const auto at = s.body->location.start;
    return at < text_.size() && text_[at] == '{';
  }
  // `*name = \&impl` or `*name = sub {...}`: a sub bound by name, as modules
  // pick an implementation at load time (File::Spec::Unix's `catfile`).
  void glob_assignment(const parser::Node& lhs, const parser::Node& rhs, const std::string& package) {
    std::string name;
    if (const auto* v = lhs.kind.get_if<parser::kinds::Variable>(); v && v->sigil == "*") name = v->name;
    else if (const auto* g = lhs.kind.get_if<parser::kinds::Typeglob>()) name = g->name;
    if (name.empty() || rhs.location.end > text_.size() || rhs.location.start > rhs.location.end) return;
    std::string_view value = text_.substr(rhs.location.start, rhs.location.end - rhs.location.start);
    // `*fileno = $notmuch` after `my $notmuch = sub {...}` (IO::String), and
    // `*printflush = \*print`, a glob holding the sub of that name.
    const bool code_variable = value.starts_with("$") && holds_code(value.substr(1));
    const bool glob_alias = value.starts_with("\\*");
    // `*_CAN_SUBNAME = $ok ? sub(){1} : sub(){0};` (Moo::_Utils): a sub
    // either way.
    const bool code_choice = both_code(rhs);
    if (!value.starts_with("\\&") && !value.starts_with("sub") && !code_variable && !glob_alias && !code_choice)
      return;
    std::string owner = package;
    std::string_view bare = name;
    if (const auto sep = bare.rfind("::"); sep != std::string_view::npos) {
      owner = std::string(bare.substr(0, sep));
      bare.remove_prefix(sep + 2);
    }
    if (owner.empty() || bare.empty() || !std::all_of(bare.begin(), bare.end(), word_char)) return;
    const std::size_t end = std::min(lhs.location.end, text_.size());
    if (end < bare.size() || text_.substr(end - bare.size(), bare.size()) != bare) return;
    const base::WireRange at = range(end - bare.size(), end);
    // `\&name` or `\&Pkg::name`: the glob holds that sub, so a call of the
    // alias runs it; resolved once every sub of the file is known.
    if ((value.starts_with("\\&") || glob_alias) && conditional_ == 0) {
      std::string_view target = base::trim(value.substr(2));
      if (target.starts_with("::")) target.remove_prefix(2);
      const bool literal = !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
        return word_char(c) || c == ':';
      });
      if (literal) {
        std::string target_package = package;
        if (const auto sep = target.rfind("::"); sep != std::string_view::npos) {
          target_package = std::string(target.substr(0, sep));
          target.remove_prefix(sep + 2);
        }
        aliases_.push_back(
            Alias{std::move(owner), std::string(bare), std::move(target_package), std::string(target), at, glob_alias});
        return;
      }
    }
    if (glob_alias) return;
    InstalledPackage& holder = of(owner);
    if (holder.sub(bare)) return; // a `sub` of that name is what perl keeps
    holder.subs.push_back(InstalledSub{std::string(bare), at, {}});
  }

public:
  // Each alias lands on the sub it holds when this file defines it, else on
  // its own glob assignment.
  void resolve_aliases(const parser::Node& tree) {
    for (auto& alias : aliases_) {
      InstalledPackage& holder = of(alias.owner);
      if (holder.sub(alias.name)) continue;
      const InstalledSub* target = nullptr;
      for (const auto& p : out_.packages)
        if (p.name == alias.target_package) target = p.sub(alias.target);
      // A glob alias whose glob holds no sub of this file may hold anything.
      if (!target && alias.whole_glob) continue;
      if (target) {
        holder.subs.push_back(InstalledSub{alias.name, target->range, target->alias_of});
        continue;
      }
      // Another file's sub (Log::Log4perl's configurators bind their
      // helpers from Log::Log4perl::Config): followed when asked.
      std::optional<std::pair<std::string, std::string>> elsewhere;
      if (alias.target_package != alias.owner) elsewhere.emplace(alias.target_package, alias.target);
      // A sub the package imports is in its stash by that name, so the glob
      // holds the exporter's sub (HTML::FormFu::Processor's `*field =
      // \&parent` after `use HTML::FormFu::ObjectUtil qw(parent)`).
      else if (auto source = semantic::find_import_source(tree, alias.target); source && *source != alias.owner)
        elsewhere.emplace(std::move(*source), alias.target);
      holder.subs.push_back(InstalledSub{alias.name, alias.at, std::move(elsewhere)});
    }
    aliases_.clear();
  }

private:
  struct Alias {
    std::string owner, name, target_package, target;
    base::WireRange at;
    bool whole_glob = false; // `\*name` rather than `\&name`
  };
  // A `?:` whose two branches are each an anonymous sub (a `\&name` branch
  // would be defined where that sub is, which the condition picks).
  bool both_code(const parser::Node& rhs) const {
    const auto* t = rhs.kind.get_if<parser::kinds::Ternary>();
    if (!t || !t->then_expr || !t->else_expr) return false;
    const auto code = [&](const parser::Node& branch) {
      if (branch.location.end > text_.size() || branch.location.start > branch.location.end) return false;
      std::string_view v = text_.substr(branch.location.start, branch.location.end - branch.location.start);
      while (v.starts_with('(')) v = base::trim(v.substr(1));
      return v.starts_with("sub") && (v.size() == 3 || !word_char(v[3]));
    };
    return code(*t->then_expr) && code(*t->else_expr);
  }
  // Whether the file assigns an anonymous sub to the scalar `name`
  // (`my $notmuch = sub { return };`).
  bool holds_code(std::string_view name) const {
    if (name.empty() || !std::all_of(name.begin(), name.end(), word_char)) return false;
    const std::string needle = "$" + std::string(name);
    for (std::size_t at = text_.find(needle); at != std::string_view::npos; at = text_.find(needle, at + 1)) {
      std::size_t p = at + needle.size();
      if (p < text_.size() && word_char(text_[p])) continue;
      while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
      if (p >= text_.size() || text_[p] != '=' || (p + 1 < text_.size() && (text_[p + 1] == '=' || text_[p + 1] == '~')))
        continue;
      ++p;
      while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
      if (text_.substr(p, 3) == "sub" && (p + 3 >= text_.size() || !word_char(text_[p + 3]))) return true;
    }
    return false;
  }
  std::vector<Alias> aliases_;
  int conditional_ = 0;

  base::WireRange range(std::size_t start, std::size_t end) const {
    const auto s = lines_.offset_to_position(start);
    const auto e = lines_.offset_to_position(end);
    return base::WireRange{{s.line, s.column}, {e.line, e.column}};
  }

  InstalledModuleFile& out_;
  const base::LineIndex& lines_;
  std::string_view text_;
};

// A `package NAME` line: where its keyword and its name stand.
struct PackageLine {
  std::size_t keyword = 0;
  std::size_t name_start = 0, name_end = 0; // empty when no name follows
};

// The first `package` keyword at or after `from` that starts a line and is
// followed by blanks.
std::optional<PackageLine> next_package_line(std::string_view text, std::size_t from) {
  for (std::size_t p = text.find("package", from); p != std::string_view::npos; p = text.find("package", p + 7)) {
    if (!only_blanks(text.substr(line_start_of(text, p), p - line_start_of(text, p)))) continue;
    std::size_t q = p + 7;
    if (q >= text.size() || (text[q] != ' ' && text[q] != '\t')) continue;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
    std::size_t e = q;
    while (e < text.size() && (word_char(text[e]) || text[e] == ':')) ++e;
    return PackageLine{p, q, e};
  }
  return std::nullopt;
}

// The package in force at `at` by the `package NAME` lines above it.
std::string package_before(std::string_view text, std::size_t at) {
  std::string found = "main";
  for (auto line = next_package_line(text, 0); line && line->keyword < at;
       line = next_package_line(text, line->keyword + 7)) {
    if (line->name_end > line->name_start)
      found = std::string(text.substr(line->name_start, line->name_end - line->name_start));
  }
  return found;
}

// The literal a scalar falls back to: `my $v = ... || 'X';` (or `//`), or a
// plain `my $v = 'X';`.
std::optional<std::string> scalar_default(std::string_view text, std::string_view var, std::size_t before) {
  const std::string needle = "$" + std::string(var);
  std::optional<std::string> found;
  for (std::size_t at = text.find(needle); at != std::string_view::npos && at < before;
       at = text.find(needle, at + 1)) {
    std::size_t p = at + needle.size();
    if (p < text.size() && word_char(text[p])) continue;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p + 1 >= text.size() || text[p] != '=' || text[p + 1] == '=' || text[p + 1] == '~') continue;
    const std::size_t semi = text.find(';', p);
    if (semi == std::string_view::npos) continue;
    std::string_view rhs = text.substr(p + 1, semi - p - 1);
    while (!rhs.empty() && (rhs.back() == ' ' || rhs.back() == '\t' || rhs.back() == '\n')) rhs.remove_suffix(1);
    if (rhs.size() < 2 || (rhs.back() != '\'' && rhs.back() != '"')) continue;
    const char quote = rhs.back();
    const std::size_t open = rhs.rfind(quote, rhs.size() - 2);
    if (open == std::string_view::npos) continue;
    const std::string_view literal = rhs.substr(open + 1, rhs.size() - open - 2);
    std::string_view head = rhs.substr(0, open);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
    const bool fallback = head.ends_with("||") || head.ends_with("//") || head.ends_with(" or");
    if (!fallback && !only_blanks(head)) continue;
    if (literal.empty() || !std::all_of(literal.begin(), literal.end(), [](char c) { return word_char(c) || c == ':'; }))
      continue;
    found = std::string(literal);
  }
  return found;
}

// Parents named by interpolation (`our @ISA = ("File::Spec::$module")`,
// the module picking its platform's implementation): the class model keeps
// no such name, so the scalar's fallback literal fills it in, which is the
// choice perl makes on any platform the module's table does not single out.
std::vector<std::pair<std::string, std::string>> interpolated_parents(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out; // (package, parent)
  for (std::size_t at = text.find("@ISA"); at != std::string_view::npos; at = text.find("@ISA", at + 4)) {
    const std::size_t semi = text.find(';', at);
    if (semi == std::string_view::npos) break;
    const std::string_view statement = text.substr(at, semi - at);
    for (std::size_t q = statement.find('"'); q != std::string_view::npos; q = statement.find('"', q + 1)) {
      const std::size_t close = statement.find('"', q + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inner = statement.substr(q + 1, close - q - 1);
      q = close;
      const std::size_t dollar = inner.find('$');
      if (dollar == std::string_view::npos || dollar < 3 || inner.substr(dollar - 2, 2) != "::") continue;
      std::string_view var = inner.substr(dollar + 1);
      if (var.starts_with('{') && var.ends_with('}')) var = var.substr(1, var.size() - 2);
      if (var.empty() || !std::all_of(var.begin(), var.end(), word_char)) continue;
      if (auto literal = scalar_default(text, var, at))
        out.emplace_back(package_before(text, at), std::string(inner.substr(0, dollar)) + *literal);
    }
  }
  return out;
}

base::WireRange range_of(const base::LineIndex& lines, std::size_t start, std::size_t end) {
  const auto s = lines.offset_to_position(start);
  const auto e = lines.offset_to_position(end);
  return base::WireRange{{s.line, s.column}, {e.line, e.column}};
}

bool plain_module_name(std::string_view module) {
  if (module.empty() || module.size() > 1024) return false;
  std::size_t i = 0;
  while (i < module.size()) {
    const std::size_t start = i;
    while (i < module.size() && word_char(module[i])) ++i;
    if (i == start) return false;
    if (i == module.size()) return true;
    if (module.substr(i, 2) != "::") return false;
    i += 2;
  }
  return false;
}

} // namespace

bool loads_compiled_code(std::string_view text) {
  return text.find("XSLoader::load") != std::string_view::npos || text.find("bootstrap ") != std::string_view::npos ||
         text.find("->bootstrap") != std::string_view::npos;
}

const InstalledSub* InstalledPackage::sub(std::string_view name) const {
  const InstalledSub* found = nullptr;
  for (const auto& s : subs)
    if (s.name == name) found = &s;
  return found;
}

const InstalledPackage* InstalledModuleFile::package(std::string_view name) const {
  for (const auto& p : packages)
    if (p.name == name) return &p;
  return nullptr;
}

std::optional<std::pair<std::size_t, std::size_t>> find_package_declaration(std::string_view text,
                                                                            std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (auto line = next_package_line(text, 0); line; line = next_package_line(text, line->keyword + 7)) {
    if (text.substr(line->name_start, line->name_end - line->name_start) == name)
      return std::pair{line->name_start, line->name_end};
  }
  return std::nullopt;
}

InstalledModuleFile summarize_installed_module(std::string uri, std::string_view text) {
  const auto parsed = parser::parse(text);
  if (parsed.fatal) {
    InstalledModuleFile out;
    out.uri = std::move(uri);
    out.loads_xs = loads_compiled_code(text);
    return out;
  }
  // Built once and kept: the summary reads them, and so may a hover.
  auto models = std::make_shared<const std::vector<semantic::classes::ClassModel>>(
      semantic::classes::ClassModelBuilder().build(parsed.tree));
  InstalledModuleFile out = summarize_installed_module(std::move(uri), text, parsed.tree, models.get());
  out.class_models = std::move(models);
  out.text_hash = base::content_hash(text);
  return out;
}

InstalledModuleFile summarize_installed_module(std::string uri, std::string_view text, const parser::Node& tree,
                                               const std::vector<semantic::classes::ClassModel>* built) {
  InstalledModuleFile out;
  out.uri = std::move(uri);
  out.loads_xs = loads_compiled_code(text);
  const base::LineIndex lines{std::string(text)};
  SubWalk walk(out, lines, text);
  walk.program(tree);
  walk.resolve_aliases(tree);
  const auto add_unique = [](std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  };
  std::vector<semantic::classes::ClassModel> own;
  if (!built) own = semantic::classes::ClassModelBuilder().build(tree);
  const auto& models = built ? *built : own;
  for (const auto& model : models) {
    InstalledPackage& package = walk.of(model.name);
    for (const auto& p : model.parents)
      if (p.find('$') == std::string::npos) add_unique(package.parents, p);
    for (const auto& r : model.roles) add_unique(package.roles, r);
    package.uses_c3 = package.uses_c3 || model.uses_c3;
    if (model.framework) {
      using semantic::classes::FrameworkKind;
      const FrameworkKind kind = *model.framework;
      package.framework_constructor = package.framework_constructor ||
                                      (!model.role && kind != FrameworkKind::ParentBase && kind != FrameworkKind::RoleTiny);
    }
    // Accessors a framework generates (`has`): placed on their declaration.
    for (const auto& m : model.methods) {
      if (!m.generated || package.sub(m.name)) continue;
      package.subs.push_back(InstalledSub{m.name, range_of(lines, m.span.start, m.span.start), {}});
    }
  }
  // Accessors of `has` (Moo, Moose, Mojo::Base, ...), on their declaration.
  for (const auto& member : semantic::model::derive_generated_members(models)) {
    InstalledPackage& package = walk.of(member.package);
    if (package.sub(member.name)) continue;
    const auto at = static_cast<std::size_t>(member.declaration_start);
    package.subs.push_back(InstalledSub{member.name, range_of(lines, at, at), {}});
  }
  for (const auto& [package, parent] : interpolated_parents(text)) add_unique(walk.of(package).parents, parent);
  // Parents a branch picks by what loads: the choices are kept for the
  // lookup to make, and the parents they (or a sub's body, run only when
  // called) name leave the fixed list.
  for (auto& choices : semantic::classes::read_parent_choices(tree)) {
    InstalledPackage& package = walk.of(choices.package);
    std::erase_if(package.parents, [&](const std::string& parent) {
      return std::find(choices.decided.begin(), choices.decided.end(), parent) != choices.decided.end();
    });
    package.parent_choices = std::move(choices.choices);
  }
  if (semantic::classes::may_install_subs(text))
    for (auto& patched : semantic::classes::monkey_patched_subs(tree, text)) {
      InstalledPackage& package = walk.of(patched.package);
      if (package.sub(patched.name)) continue;
      package.subs.push_back(InstalledSub{std::move(patched.name), range_of(lines, patched.span.start, patched.span.end), {}});
    }
  // A package that declares nothing of its own is no class perl knows.
  std::erase_if(out.packages, [](const InstalledPackage& p) {
    return !p.declaration && p.subs.empty() && p.parents.empty() && p.roles.empty();
  });
  return out;
}

std::shared_ptr<const InstalledModuleFile> InstalledModuleLibrary::read(const fs::path& path,
                                                                      const ParsedText* parsed) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return nullptr;
  const auto mtime = fs::last_write_time(path, ec);
  if (ec) return nullptr;
  const Stamp stamp{size, static_cast<std::int64_t>(mtime.time_since_epoch().count())};
  const std::string key = path.string();
  {
    std::lock_guard lock(mu_);
    if (const auto it = entries_.find(key); it != entries_.end() && it->second.stamp == stamp) {
      lru_.splice(lru_.begin(), lru_, it->second.lru);
      return it->second.file;
    }
  }
  // Read and parsed without the lock: another thread may do the same file
  // at the same time, and the later store wins with an equal summary.
  auto text = base::read_regular_file(path);
  if (!text) return nullptr;
  auto uri = base::absolute_path_to_file_url(path);
  if (!uri) return nullptr;
  // The parse of the text's code part gives the same summary as one of the
  // whole text: what follows the data marker holds no statement.
  const bool known = parsed && parsed->tree && parsed->text == *text;
  auto file = std::make_shared<const InstalledModuleFile>(
      known ? summarize_installed_module(std::move(*uri), *text, *parsed->tree,
                                         parsed->class_models ? parsed->class_models() : nullptr)
            : summarize_installed_module(std::move(*uri), *text));
  std::lock_guard lock(mu_);
  ++parses_;
  if (const auto it = entries_.find(key); it != entries_.end()) {
    lru_.erase(it->second.lru);
    entries_.erase(it);
  }
  lru_.push_front(key);
  entries_.emplace(key, Entry{stamp, file, lru_.begin()});
  while (entries_.size() > capacity_ && !lru_.empty()) {
    entries_.erase(lru_.back());
    lru_.pop_back();
  }
  return file;
}

std::shared_ptr<const std::vector<semantic::classes::ClassModel>> InstalledModuleLibrary::class_models_of(
    const fs::path& path, std::string_view text) const {
  std::shared_ptr<const InstalledModuleFile> file;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(path.string());
    if (it == entries_.end()) return nullptr;
    file = it->second.file;
  }
  // Hashed without the lock.
  if (!file || !file->class_models || file->text_hash != base::content_hash(text)) return nullptr;
  return file->class_models;
}

std::size_t InstalledModuleLibrary::parses() const {
  std::lock_guard lock(mu_);
  return parses_;
}

std::size_t InstalledModuleLibrary::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::optional<InstalledClass> InstalledClasses::find(std::string_view class_name) {
  const std::string key(class_name);
  if (const auto it = seen_.find(key); it != seen_.end()) return it->second;
  std::optional<InstalledClass> found;
  if (library_ && resolve_ && plain_module_name(class_name)) {
    // The class's own file, else the file of an enclosing name that
    // declares it (Compress::Raw::Zlib::Inflate lives in Compress/Raw/Zlib.pm).
    std::string_view module = class_name;
    for (int tries = 0; !found && tries < 3; ++tries) {
      if (const auto path = resolve_(module))
        if (auto file = library_->read(*path, parsed_ ? &*parsed_ : nullptr))
          if (const InstalledPackage* package = file->package(class_name))
            found = InstalledClass{std::move(file), package, package->parents};
      const std::size_t sep = module.rfind("::");
      if (sep == std::string_view::npos || sep == 0) break;
      module = module.substr(0, sep);
    }
  }
  if (found && !found->package->parent_choices.empty()) found->parents = choose_parents(*found->package);
  seen_.emplace(key, found);
  return found;
}

// The choice made by which modules this request can load (the class
// models' own reading, shared).
std::vector<std::string> InstalledClasses::choose_parents(const InstalledPackage& package) {
  return semantic::classes::choose_parents(package.parent_choices, package.parents, [this](std::string_view module) {
    return resolve_ && plain_module_name(module) && resolve_(module).has_value();
  });
}

std::optional<base::WireLocation> InstalledClasses::method_location(std::string_view class_name,
                                                                    std::string_view method) {
  const auto cls = find(class_name);
  if (!cls) return std::nullopt;
  const InstalledSub* sub = cls->package->sub(method);
  if (!sub) return std::nullopt;
  base::WireLocation found{cls->file->uri, sub->range};
  // A chain of aliases across files, a few links deep (a cycle ends there).
  auto link = sub->alias_of;
  for (int hops = 0; link && hops < 4; ++hops) {
    const auto target = find(link->first);
    const InstalledSub* held = target ? target->package->sub(link->second) : nullptr;
    if (!held) break;
    found = base::WireLocation{target->file->uri, held->range};
    link = held->alias_of;
  }
  return found;
}

std::optional<fs::path> module_file_in_dirs(std::string_view module, const std::vector<fs::path>& dirs) {
  if (!plain_module_name(module)) return std::nullopt;
  const std::string relative = perl::module_name_to_path(module);
  for (const auto& dir : dirs) {
    if (dir.empty() || !dir.is_absolute()) continue;
    fs::path candidate = dir / relative;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

} // namespace vandrel::workspace::installed
