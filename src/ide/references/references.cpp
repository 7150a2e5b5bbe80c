// References; see references.hpp. A site counts for a sub only when its
// own resolution (package in effect or import source, `Pkg::name`, `&name`,
// the receiver's class) gives the same key as the cursor's, so a bare
// name in another package, a comment, POD or a string never counts.
#include "ide/references/references.hpp"

#include "ide/references/live_references.hpp"
#include "ide/references/imported_methods.hpp"
#include "ide/references/our_alias.hpp"
#include "ide/references/variable_at.hpp"

#include "base/line_index.hpp"
#include "base/text.hpp"
#include "base/utf16.hpp"
#include "base/uri_key.hpp"
#include "lexer/builtins.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/syntax/walk.hpp"
#include "ide/navigation/builtin_calls.hpp"
#include "ide/navigation/document_positions.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/navigation/quiet_text.hpp"
#include "ide/navigation/text_window.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

namespace vandrel::ide::references {

namespace {

using semantic::SymbolKind;

struct RefsSite {
  std::string uri;
  std::uint32_t sl, sc, el, ec;
  auto operator<=>(const RefsSite&) const = default;
};

bool refs_word_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

// Whether `text` holds `needle` anywhere: the C library's substring search,
// many times faster over thousands of files than a search that stops at
// every byte equal to the needle's first.
bool refs_spells(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// The first place of `needle` in `text` at or after `from`, by the same
// search.
std::size_t refs_find(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

// A site of another file as written: where its range starts, the name in
// it, and the qualifier right before the name (without the blanks around
// it, nor the `&` of a `&name` call). None for a declaration (`sub name`)
// or a range that does not hold the name.
struct RefsWrittenSite {
  std::size_t start;
  std::pair<std::size_t, std::size_t> name;
  std::string_view qualifier;
};

std::string_view refs_bare(std::string_view v) { return base::trim_start(base::trim_end(v, " \t\n"), " \t&"); }

std::optional<RefsWrittenSite> refs_written_site(std::string_view text, const workspace::IndexRange& range,
                                                 std::string_view key_name) {
  const std::size_t start = range.start.byte, end = range.end.byte;
  if (start > end || end > text.size()) return std::nullopt;
  const std::string_view spelled = text.substr(start, end - start);
  if (spelled.starts_with("sub ") || spelled.starts_with("sub\t")) return std::nullopt;
  const auto name = navigation::name_within(text, start, end, key_name);
  if (!name) return std::nullopt;
  return RefsWrittenSite{start, *name, refs_bare(text.substr(start, name->first - start))};
}

// The receiver of a qualifier ending in `->`.
std::string_view refs_receiver(std::string_view qualifier) {
  return refs_bare(qualifier.substr(0, qualifier.size() - 2));
}

// A receiver that stands for the class of the package in effect.
bool refs_own_class_receiver(std::string_view receiver) {
  return receiver == "$self" || receiver == "$class" || receiver == "shift" || receiver == "__PACKAGE__";
}

// Whether a qualifier ending in `::` names `pkg` (`::name` is main's).
bool refs_qualifier_names(std::string_view qualifier, std::string_view pkg) {
  const std::string_view named = qualifier.substr(0, qualifier.size() - 2);
  return named == pkg || (named.empty() && pkg == "main");
}

// Whether a site of another file may count for a sub of `pkg` by what is
// written before its name alone: a call on another class (`Other->name`,
// `$obj->name`) or through another package (`Other::name`) never does, so a
// file with only such sites needs neither its packages nor a search of its
// text for `pkg`.
bool refs_site_may_count(std::string_view text, const workspace::IndexRange& range, std::string_view key_name,
                         std::string_view pkg) {
  const auto written = refs_written_site(text, range, key_name);
  if (!written) return false;
  if (written->qualifier.ends_with("->")) {
    const std::string_view receiver = refs_receiver(written->qualifier);
    return receiver == pkg || refs_own_class_receiver(receiver);
  }
  if (written->qualifier.ends_with("::")) return refs_qualifier_names(written->qualifier, pkg);
  return true;
}

// Whether the name ending at `end` is a method called on `pkg` in the
// indirect-object form, `new Foo(...)`, which perl compiles as
// `Foo->new(...)`.
bool refs_indirect_call_on(std::string_view text, std::size_t end, std::string_view pkg) {
  std::size_t at = end;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at == end || text.substr(at, pkg.size()) != pkg) return false;
  const std::size_t after = at + pkg.size();
  if (after < text.size() && refs_word_byte(text[after])) return false;
  // `new Foo::Bar` names another class; `new Foo => 1` is a pair.
  if (text.substr(after, 2) == "::") return false;
  std::size_t next = after;
  while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
  return text.substr(next, 2) != "=>";
}

// Whether the word from `start` to `end` may be the handle of `print` and
// its kin (`print Foo::OUT $x`): perl reads a call where a `(` follows at
// once, or where the sub is compiled already.
bool refs_handle_word(std::string_view text, std::size_t start, std::size_t end) {
  if (end < text.size() && text[end] == '(') return false;
  std::size_t at = start;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  if (at == start) return false;
  std::size_t head = at;
  while (head > 0 && refs_word_byte(text[head - 1])) --head;
  const std::string_view word = text.substr(head, at - head);
  return word == "print" || word == "printf" || word == "say" || word == "exec" || word == "system";
}

// Whether `text` spells `name` as a whole word that no `(`, `->`, sigil,
// `&` or `sub` marks as a call, method or declaration already: only then
// may the tree hold a bare word of it (most files call a sub with
// parentheses, and the walk for bare words cost a tenth of a request).
bool refs_may_write_bare_word(std::string_view text, std::string_view name) {
  for (std::size_t at = refs_find(text, name, 0); at != std::string_view::npos;
       at = refs_find(text, name, at + name.size())) {
    const std::size_t end = at + name.size();
    if ((at > 0 && refs_word_byte(text[at - 1])) || (end < text.size() && refs_word_byte(text[end]))) continue;
    if (at > 0 && std::strchr("$@%&*>", text[at - 1]) != nullptr) continue;
    std::size_t next = end;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    if (next < text.size() && text[next] == '(') continue;
    std::size_t before = at;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
    if (before >= 3 && text.compare(before - 3, 3, "sub") == 0 && (before == 3 || !refs_word_byte(text[before - 4])))
      continue;
    return true;
  }
  return false;
}

// Whether a `(` follows the word ending at `end`, blanks aside.
bool refs_paren_after(std::string_view text, std::size_t end) {
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n')) ++end;
  return end < text.size() && text[end] == '(';
}

// Whether only blanks stand before `at` on its line.
bool refs_line_start(std::string_view text, std::size_t at) {
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  return at == 0 || text[at - 1] == '\n';
}

// Whether a line before `before` starts with `use Pkg`: perl has then
// compiled the package's subs.
bool refs_uses_before(std::string_view text, std::string_view pkg, std::size_t before) {
  const std::string use_line = "use " + std::string(pkg);
  for (std::size_t at = text.find(use_line); at != std::string_view::npos && at < before;
       at = text.find(use_line, at + 1)) {
    const std::size_t after = at + use_line.size();
    if (refs_line_start(text, at) && (after >= text.size() || !refs_word_byte(text[after]))) return true;
  }
  return false;
}

// Whether `text` holds `name` as a whole word.
bool refs_names_word(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool before = at > 0 && refs_word_byte(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool after = end < text.size() && refs_word_byte(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

// Whether a file that reads as `text` imports `name` from `pkg`: a `use
// Pkg LIST;` at a line start whose list names it, or a bare `use Pkg;` when
// the module exports it by default (`default_exported` is asked only then).
template <class DefaultExported>
bool refs_file_imports(std::string_view text, std::string_view pkg, std::string_view name,
                       DefaultExported&& default_exported) {
  const std::string use_line = "use " + std::string(pkg);
  for (std::size_t at = refs_find(text, use_line, 0); at != std::string_view::npos;
       at = refs_find(text, use_line, at + 1)) {
    const std::size_t after = at + use_line.size();
    const bool line_start = refs_line_start(text, at);
    if (!line_start || (after < text.size() && refs_word_byte(text[after]))) continue;
    const std::size_t end = text.find(';', after);
    std::string_view list = text.substr(after, end == std::string_view::npos ? std::string_view::npos : end - after);
    while (!list.empty() && std::isspace(static_cast<unsigned char>(list.front()))) list.remove_prefix(1);
    // A version number alone is no import list.
    const bool only_version =
        !list.empty() && list.find_first_not_of("0123456789._ \t\n") == std::string_view::npos;
    if (list.empty() || only_version) {
      if (default_exported()) return true;
    } else if (refs_names_word(list, name)) {
      return true;
    }
  }
  return false;
}

std::pair<std::size_t, std::size_t> refs_bytes(const workspace::PackedRange& r) { return {r.start_byte, r.end_byte}; }

// Two lists of files' sites (each in URI order, ranges ascending) as one:
// a file in both gets the ranges of both, each place once.
template <class Sites> std::vector<Sites> refs_merge_files(std::vector<Sites> a, std::vector<Sites> b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  std::vector<Sites> out;
  out.reserve(a.size() + b.size());
  const auto by_bytes = [](const auto& x, const auto& y) { return refs_bytes(x) < refs_bytes(y); };
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].uri < b[j].uri)) {
      out.push_back(std::move(a[i++]));
    } else if (i == a.size() || b[j].uri < a[i].uri) {
      out.push_back(std::move(b[j++]));
    } else {
      // The first list's file with the ranges of both (and what else it holds).
      Sites both = std::move(a[i]);
      decltype(both.ranges) ranges;
      ranges.reserve(both.ranges.size() + b[j].ranges.size());
      std::merge(both.ranges.begin(), both.ranges.end(), b[j].ranges.begin(), b[j].ranges.end(),
                 std::back_inserter(ranges), by_bytes);
      ranges.erase(std::unique(ranges.begin(), ranges.end(),
                               [&](const auto& x, const auto& y) { return !by_bytes(x, y) && !by_bytes(y, x); }),
                   ranges.end());
      both.ranges = std::move(ranges);
      out.push_back(std::move(both));
      ++i;
      ++j;
    }
  }
  return out;
}

bool refs_name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

std::size_t past_code_blanks(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' || text[at] == '\f') {
      ++at;
    } else if (text[at] == '#') {
      const std::size_t eol = text.find('\n', at);
      at = eol == std::string_view::npos ? text.size() : eol;
    } else {
      break;
    }
  }
  return at;
}

bool glob_star_at(std::string_view text, std::size_t star) {
  if (star >= text.size() || text[star] != '*') return false;
  std::size_t p = star;
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '\n' || text[p - 1] == '\r')) --p;
  if (p == 0) return true;
  const char c = text[p - 1];
  // After a term (a variable, a number, a closing bracket) it multiplies;
  // after another star it is the power operator's.
  if (c == ')' || c == ']' || c == '}' || c == '$' || c == '@' || c == '*') return false;
  if (!refs_name_byte(c)) return true;
  std::size_t head = p;
  while (head > 0 && refs_name_byte(text[head - 1])) --head;
  if (head > 0 && (text[head - 1] == '$' || text[head - 1] == '@' || text[head - 1] == '%' || text[head - 1] == '>'))
    return false;
  if (std::isdigit(static_cast<unsigned char>(text[head]))) return false;
  // A word before it: an operator or a function taking the glob
  // (`and *$f{IO}`, `ref *$f{HASH}`), never a term of its own.
  return true;
}

std::optional<WrittenVariable> written_variable(std::string_view text, std::size_t at, WrittenIn where) {
  if (at >= text.size()) return std::nullopt;
  const char sigil = text[at];
  if (sigil != '$' && sigil != '@' && sigil != '%') return std::nullopt;
  const bool last_index = text.substr(at, 2) == "$#";
  std::size_t p = at + (last_index ? 2 : 1);
  const bool braced = p < text.size() && text[p] == '{';
  if (braced) ++p;
  const std::size_t name_start = p;
  while (p < text.size() && (refs_name_byte(text[p]) || (text.substr(p, 2) == "::" && ++p))) ++p;
  if (p == name_start) return std::nullopt;
  const std::size_t name_end = p;
  if (braced) {
    if (p >= text.size() || text[p] != '}') return std::nullopt;
    ++p;
  }
  const auto by_sigil = [](char c) {
    return c == '@' ? SymbolKind::ArrayVariable : c == '%' ? SymbolKind::HashVariable : SymbolKind::ScalarVariable;
  };
  if (last_index) return WrittenVariable{SymbolKind::ArrayVariable, name_start, name_end};
  // `$$x[0]`, `@$x{...}`, `$#$x`: the scalar dereferenced.
  const char before = at > 0 ? text[at - 1] : '\0';
  if (sigil == '$' && (before == '$' || before == '@' || before == '%' || (before == '#' && at >= 2 && text[at - 2] == '$') ||
                       (before == '*' && where == WrittenIn::Code && glob_star_at(text, at - 1))))
    return WrittenVariable{SymbolKind::ScalarVariable, name_start, name_end};
  const std::size_t q = where == WrittenIn::Code ? past_code_blanks(text, p) : p;
  const char next = q < text.size() ? text[q] : '\0';
  if (next != '[' && next != '{') return WrittenVariable{by_sigil(sigil), name_start, name_end};
  // In a string or pattern `${x}[0]` is `$x` and text (perl prints
  // "${x}[0]" as `$x` then "[0]"); in code it is unclear here.
  if (braced) return sigil == '$' && where == WrittenIn::Text
                         ? std::optional<WrittenVariable>(WrittenVariable{SymbolKind::ScalarVariable, name_start, name_end})
                         : std::nullopt;
  // `$x[^...]` and `$x[]...` are a scalar before a character class.
  const char second = q + 1 < text.size() ? text[q + 1] : '\0';
  if (next == '[' && (second == '^' || second == ']')) return WrittenVariable{by_sigil(sigil), name_start, name_end};
  return WrittenVariable{next == '[' ? SymbolKind::ArrayVariable : SymbolKind::HashVariable, name_start, name_end};
}

namespace {

class ReferenceRun {
public:
  ReferenceRun(const navigation::NavigationDocument& doc, std::size_t offset,
               const navigation::NavigationServices& services, const ReferenceQuery& query)
      : doc_(doc), offset_(std::min(offset, doc.text.size())), services_(services), query_(query) {}

  ReferenceAnswer run();

private:
  void add(base::WireLocation location) {
    if (location.uri.empty()) return;
    const RefsSite site{location.uri, location.range.start.line, location.range.start.character,
                        location.range.end.line, location.range.end.character};
    if (seen_.insert(site).second) answer_.locations.push_back(std::move(location));
  }
  base::WireLocation here(std::size_t start, std::size_t end) {
    const auto s = position_of(start);
    const auto e = position_of(end);
    return base::WireLocation{doc_.uri, base::WireRange{{s.line, s.column}, {e.line, e.column}}};
  }
  base::LineCol position_of(std::size_t offset) { return positions_.position_of(offset); }
  std::optional<semantic::SymbolKey> key_at(std::size_t at) {
    const std::string pkg = semantic::package_in_node(*doc_.tree, at, "main");
    // Gathered once per request: a sub's sites each ask for their import source.
    if (auto key = semantic::symbol_at_cursor_with_source(*doc_.tree, at, pkg, doc_.text, &imports()))
      return own_declared(std::move(key), pkg, at);
    return overriding_key_at(at, pkg);
  }
  // `close STDOUT` where the package imported a `close`: a call of that sub,
  // keyed as its bare calls with parentheses are.
  std::optional<semantic::SymbolKey> overriding_key_at(std::size_t at, const std::string& pkg) {
    const auto word = builtin_calls().overriding_call_at(at);
    if (!word) return std::nullopt;
    const auto source = imports().source_of(*word);
    return own_declared(semantic::SymbolKey(source ? *source : pkg, *word, std::nullopt, semantic::SymKind::Sub), pkg,
                        at);
  }
  // `use subs 'close'` declares the package's own sub: no import from a
  // module named `subs`. Nor is the name at `at` imported where the package
  // declares a sub of it after the `use` (perl: "Subroutine f redefined",
  // calls reach the own sub; Sub::Exporter's `-setup` lists name exports).
  std::optional<semantic::SymbolKey> own_declared(std::optional<semantic::SymbolKey> key, std::string_view pkg,
                                                  std::size_t at) {
    if (!key || key->kind != semantic::SymKind::Sub || *key->pkg == pkg) return key;
    if (*key->pkg == "subs" || own_sub_replaces_import(*key->pkg, pkg, *key->name, at))
      key->pkg = std::make_shared<const std::string>(pkg);
    return key;
  }
  bool own_sub_replaces_import(const std::string& module, std::string_view pkg, const std::string& name, std::size_t at);
  // `key_at` for a plain call site, looking only at the top-level statement
  // that holds it: finding that statement from the root for every site made
  // a file with many calls quadratic. The statements and the package in
  // force before each are listed once per request. A method call's receiver
  // is inferred from everything before it, so those sites keep `key_at`.
  std::optional<semantic::SymbolKey> call_key_at(std::size_t at);
  struct TopStatement {
    const parser::Node* node;
    std::string package_before;
  };
  std::optional<std::vector<TopStatement>> top_statements_;
  const semantic::SymbolTable& symbols() const { return *table_; }
  // The file's declarations of the sub `qualified`, in the file's order. The
  // table keys each by its name as written: `sub new` under `package Dh`
  // and `sub Dh::new` anywhere declare the same sub.
  std::vector<const semantic::Symbol*> subs_declared(const std::string& qualified, const std::string& name) const {
    std::vector<const semantic::Symbol*> out;
    for (const std::string* key : {&name, &qualified}) {
      if (key == &qualified && qualified == name) break;
      if (const auto it = symbols().symbols.find(*key); it != symbols().symbols.end())
        for (const auto& s : it->second)
          if ((s.kind == SymbolKind::Subroutine || s.kind == SymbolKind::Method) && s.qualified_name == qualified)
            out.push_back(&s);
    }
    std::stable_sort(out.begin(), out.end(), [](const semantic::Symbol* a, const semantic::Symbol* b) {
      return a->location.start < b->location.start;
    });
    return out;
  }
  // What perl compiles as its own function rather than a sub (`close FH`
  // where the package defines `sub close`): no site of the sub.
  navigation::BuiltinCalls& builtin_calls() {
    if (!builtin_calls_)
      builtin_calls_.emplace(doc_.text, *doc_.tree, [this](std::string_view module) -> std::optional<std::string> {
        if (!services_.resolve_module_uri) return std::nullopt;
        const auto uri = services_.resolve_module_uri(module, offset_);
        return uri && !uri->empty() ? navigation::module_export_statements(services_.index, *uri, services_.exports) : std::nullopt;
      });
    return *builtin_calls_;
  }
  std::optional<navigation::BuiltinCalls> builtin_calls_;
  bool lexical_references();
  void package_variable_references(const semantic::Symbol& symbol);
  // What a use of a variable names, `local` passed over: a `local` gives the
  // package variable a new value, it declares nothing.
  const semantic::Symbol* bound_variable(std::string_view name, semantic::ScopeId scope,
                                         SymbolKind kind) const;
  // The package variable (its qualified name) a `local $x` gives a new
  // value to; none when a `my` of the name is in scope, which perl refuses.
  std::optional<std::string> localized(const semantic::Symbol& local) const;
  void sub_references(const semantic::SymbolKey& key);
  // Another file's indexed text and what is known of it, looked up once
  // per file; no lines when the index holds no text for it.
  struct OtherFile;
  struct OtherFileSites {
    const std::string& uri;
    const base::LineIndex* lines;
    OtherFile* file;
  };
  // `key`: the file's document key (`base::uri_key` of its URI).
  OtherFileSites other_file_sites(const std::string& uri, const std::string& key);
  // Its indexed text alone, none when the index holds none.
  const base::LineIndex* other_lines(const std::string& uri, const std::string& key);
  std::optional<base::WireLocation> other_file_site(const OtherFileSites& other, const workspace::IndexRange& range,
                                                    const semantic::SymbolKey& key);
  bool past_deadline() {
    if (!query_.deadline || answer_.deadline_exceeded) return answer_.deadline_exceeded;
    answer_.deadline_exceeded = std::chrono::steady_clock::now() >= *query_.deadline;
    return answer_.deadline_exceeded;
  }
  bool default_export(const semantic::SymbolKey& key);
  // Whether perl knows sub `key` when it compiles the word at `at`: a `sub`
  // of it (a forward declaration too) stands before, or a `use` of its
  // module does (which imports it, or compiles it for the module's own
  // package). Without that, a bare word without parentheses is a string.
  bool sub_known_before(const semantic::SymbolKey& key, std::size_t at);
  std::optional<std::vector<std::pair<std::string, std::size_t>>> uses_; // module, statement start
  // A bare sub the file neither declares nor finds in its package: keyed by
  // the module a `use Module;` brings it from by default, when one does.
  semantic::SymbolKey imported_key(const semantic::SymbolKey& key);
  std::optional<std::string> imported_into_; // the package its bare calls were keyed by
  std::optional<bool> default_export_;
  // `Class->name` on a class other than the key's: a call of the key's sub
  // where the class, or a class it inherits from first, imports it. Asked
  // only where the key's module exports the name.
  bool reached_through_import(const std::string& cls, const semantic::SymbolKey& key);
  // The walk deciding those calls, set up once; null where the key's module
  // exports no sub of the name.
  ImportedMethodOwners* import_owners(const semantic::SymbolKey& key);
  // The classes other than the key's whose method calls reach its sub
  // through an import: those of the files loading its module that import
  // it, and their subclasses. `A->mk` in a file that never spells the
  // module is found through them.
  std::vector<std::string> classes_reaching_by_import(const semantic::SymbolKey& key);
  std::optional<std::optional<ImportedMethodOwners>> import_owners_;
  std::unordered_map<std::string, std::shared_ptr<const base::LineIndex>> other_texts_;
  // Per other file: its package lines, and whether it imports the key's sub.
  struct OtherFile {
    std::shared_ptr<const navigation::PackageLines> packages;
    std::optional<bool> imports;
    std::optional<std::optional<std::string>> wire_uri; // the file's protocol URI, once converted
    std::optional<bool> imports_other; // imports a sub of the key's name from another module
    // Parsed only where the file may declare `our` of the variable asked
    // for: its uses after that are the alias's, whatever package follows.
    struct Aliases {
      parser::ParseOutcome parsed;
      semantic::SymbolTable table;
      DeclarationEnds ends;
    };
    std::optional<std::shared_ptr<Aliases>> aliases;
  };
  // The package of the unqualified package variable at `at` in another
  // file (`variable_package_at`); empty where a lexical hides it.
  std::string other_variable_package(OtherFile& file, std::string_view text, std::size_t at,
                                     const semantic::Symbol& symbol, char sigil);
  OtherFile::Aliases* other_aliases(OtherFile& file, std::string_view text, const semantic::Symbol& symbol, char sigil);
  bool imports_from_elsewhere(std::string_view text, const semantic::SymbolKey& key);
  std::unordered_map<std::string, std::optional<std::string>> module_texts_; // by module name, through the index
  std::unordered_map<std::string, OtherFile> other_files_;
  OtherFile& other_file(const std::string& uri, const std::shared_ptr<const base::LineIndex>& lines) {
    OtherFile& f = other_files_[uri];
    if (!f.packages && lines)
      f.packages = query_.package_lines ? query_.package_lines->of(lines)
                                        : std::make_shared<const navigation::PackageLines>(*lines);
    return f;
  }

  const navigation::NavigationDocument& doc_;
  navigation::DocumentPositions positions_{doc_};
  std::size_t offset_;
  const navigation::NavigationServices& services_;
  const ReferenceQuery& query_;
  std::optional<semantic::SymbolTable> own_table_;
  const semantic::SymbolTable* table_ = nullptr; // the document's, or `own_table_`
  std::optional<semantic::ImportTable> imports_;
  mutable DeclarationEnds declaration_ends_; // of this file's declarations
  const semantic::ImportTable& imports() {
    if (doc_.imports) return *doc_.imports;
    if (kept_.imports) return *kept_.imports;
    if (const auto* gathered = kept_.gather_imports ? kept_.gather_imports() : nullptr) return *gathered;
    if (!imports_) imports_.emplace(*doc_.tree);
    return *imports_;
  }
  navigation::KeptTreeParts kept_; // the caller's, asked once the cursor needs the table
  ReferenceAnswer answer_;
  std::set<RefsSite> seen_;

  // Whether the word at the cursor (a sigil or `&` before it counts) is the
  // sub's name: a word in a call's string argument (`croak "$class->new_from_fd"`)
  // lies inside the call, but perl calls no sub by it there.
  bool names_cursor_word(std::string_view name) const {
    std::size_t at = offset_;
    if (at < doc_.text.size() && (doc_.text[at] == '&' || doc_.text[at] == '$' || doc_.text[at] == '*')) ++at;
    const auto word = navigation::identifier_at(doc_.text, at);
    if (!word) return false;
    const auto last = [](std::string_view v) {
      const std::size_t sep = v.rfind("::");
      return sep == std::string_view::npos ? v : v.substr(sep + 2);
    };
    // `SUPER::m` and `$x->Other::m` keep their qualifier in the name.
    return last(word->in(doc_.text)) == last(name);
  }
};

std::optional<semantic::SymbolKey> ReferenceRun::call_key_at(std::size_t at) {
  const auto* program = doc_.tree->kind.get_if<parser::kinds::Program>();
  if (!program) return key_at(at);
  if (!top_statements_) {
    top_statements_.emplace();
    std::string package = "main";
    for (const parser::Node& statement : program->statements) {
      top_statements_->push_back(TopStatement{&statement, package});
      if (const auto* p = statement.kind.get_if<parser::kinds::Package>(); p && !p->block) package = p->name;
    }
  }
  const auto& list = *top_statements_;
  // The last statement starting at or before `at`; statements are in source order.
  auto it = std::upper_bound(list.begin(), list.end(), at,
                             [](std::size_t offset, const TopStatement& t) { return offset < t.node->location.start; });
  if (it == list.begin()) return key_at(at);
  --it;
  // Spans include their end: a statement ending where the next begins holds
  // the offset first, as the walk from the root finds it.
  const auto holds = [&](const TopStatement& t) { return t.node->location.start <= at && at <= t.node->location.end; };
  if (it != list.begin() && holds(*std::prev(it))) --it;
  if (!holds(*it)) return key_at(at);
  const parser::Node& statement = *it->node;
  const std::string pkg = semantic::package_in_node(statement, at, it->package_before);
  if (auto key = semantic::symbol_at_cursor_with_source(statement, at, pkg, doc_.text, &imports()))
    return own_declared(std::move(key), pkg, at);
  return overriding_key_at(at, pkg);
}

bool ReferenceRun::own_sub_replaces_import(const std::string& module, std::string_view pkg, const std::string& name,
                                           std::size_t at) {
  if (module != imports().source_of(name)) return false;
  // Written `Module::name`: that module's sub.
  std::size_t head = std::min(at, doc_.text.size());
  while (head > 0 && (refs_word_byte(doc_.text[head - 1]) || doc_.text[head - 1] == ':')) --head;
  std::size_t end = head;
  while (end < doc_.text.size() && (refs_word_byte(doc_.text[end]) || doc_.text[end] == ':')) ++end;
  if (doc_.text.substr(head, end - head).find("::") != std::string_view::npos) return false;
  const std::string qualified = std::string(pkg) + "::" + name;
  std::optional<std::size_t> declared;
  if (const auto it = symbols().symbols.find(name); it != symbols().symbols.end())
    for (const auto& s : it->second)
      if ((s.kind == SymbolKind::Subroutine || s.kind == SymbolKind::Method) && s.qualified_name == qualified)
        declared = std::min(declared.value_or(s.location.start), s.location.start);
  const auto* program = doc_.tree->kind.get_if<parser::kinds::Program>();
  if (!declared || !program) return false;
  for (const parser::Node& statement : program->statements) {
    if (statement.location.start >= *declared) break;
    if (const auto* use = statement.kind.get_if<parser::kinds::Use>(); use && use->module == module) return true;
  }
  return false;
}

const semantic::Symbol* ReferenceRun::bound_variable(std::string_view name, semantic::ScopeId scope,
                                                     SymbolKind kind) const {
  for (const semantic::Symbol* s : symbols().find_symbol(name, scope, kind))
    if (!s->declaration || *s->declaration != "local") return s;
  return nullptr;
}

std::optional<std::string> ReferenceRun::localized(const semantic::Symbol& local) const {
  const std::string& name = local.name;
  if (name.find("::") != std::string::npos) return name.starts_with("::") ? "main" + name : name;
  if (const semantic::Symbol* bound = bound_variable(name, local.scope_id, local.kind)) {
    if (bound->declaration && *bound->declaration == "our") {
      if (doc_.tree)
        if (const auto in = variable_package_at(symbols(), *doc_.tree, doc_.text, local.location.start, name,
                                                local.kind, &declaration_ends_))
          return *in + "::" + name;
      return bound->qualified_name;
    }
    if (bound->declaration) return std::nullopt;
  }
  // Perl keeps these in main whatever the package.
  static constexpr std::string_view kMainOnly[] = {"ENV", "INC", "ARGV", "ARGVOUT", "SIG", "STDIN", "STDOUT", "STDERR"};
  if (std::find(std::begin(kMainOnly), std::end(kMainOnly), name) != std::end(kMainOnly)) return "main::" + name;
  return semantic::package_in_node(*doc_.tree, local.location.start, "main") + "::" + name;
}

bool ReferenceRun::lexical_references() {
  // `$_` and the punctuation variables are globals even where a loop binds them.
  const auto punctuation = [](std::string_view name) {
    return name.empty() || name == "_" || !(std::isalpha(static_cast<unsigned char>(name.front())) || name.front() == '_');
  };
  const semantic::Symbol* symbol = variable_symbol_at(symbols(), doc_.text, offset_);
  if (!symbol) {
    // A variable no declaration binds (`$Foo::x`, or `$x` where no `our`
    // or `my` reaches): the package variable perl makes of it, keyed as an
    // `our` of it would be.
    for (const auto& [name, list] : symbols().references)
      for (const auto& r : list) {
        if (!semantic::is_variable(r.kind) || offset_ < r.location.start || offset_ >= r.location.end) continue;
        const std::size_t sep = r.name.rfind("::");
        const std::string bare = sep == std::string::npos ? r.name : r.name.substr(sep + 2);
        if (punctuation(bare) || !symbols().find_symbol(r.name, r.scope_id, r.kind).empty()) return false;
        // As written: `$Foo::x[0]` is `@Foo::x`'s.
        const auto written = written_variable(doc_.text, r);
        semantic::Symbol global{.name = bare, .kind = written ? written->kind : r.kind, .scope_id = r.scope_id,
                                .declaration = "local"};
        global.location = r.location;
        if (sep != std::string::npos) {
          global.qualified_name = r.name.starts_with("::") ? "main" + r.name : r.name;
        } else if (const auto qualified = localized(global)) {
          global.qualified_name = *qualified;
        } else {
          return false;
        }
        global.declaration.reset();
        package_variable_references(global);
        return true;
      }
    return false;
  }
  // Package variables (`our`, undeclared globals) are shared across files;
  // only `my`, `state` and parameters are answered from this file alone.
  if (symbol->declaration && *symbol->declaration == "our") {
    // At a use, the alias in force there: a later `our` of the name under
    // another package makes another variable from its statement on.
    if (doc_.tree && (offset_ < symbol->location.start || offset_ >= symbol->location.end))
      if (const auto in = variable_package_at(symbols(), *doc_.tree, doc_.text, offset_, symbol->name, symbol->kind,
                                              &declaration_ends_);
          in && *in + "::" + symbol->name != symbol->qualified_name) {
        semantic::Symbol alias = *symbol;
        alias.qualified_name = *in + "::" + symbol->name;
        package_variable_references(alias);
        return true;
      }
    package_variable_references(*symbol);
    return true;
  }
  // `local $x` and the uses after it are the package variable's; `local
  // $::x` is `$main::x`, a name like any other once its package is off.
  const std::size_t qualifier = symbol->name.rfind("::");
  const std::string_view unqualified =
      std::string_view(symbol->name).substr(qualifier == std::string::npos ? 0 : qualifier + 2);
  if (symbol->declaration && *symbol->declaration == "local" && !punctuation(unqualified)) {
    const auto qualified = localized(*symbol);
    if (!qualified) return false;
    const auto sep = qualified->rfind("::");
    semantic::Symbol global{.name = qualified->substr(sep + 2), .qualified_name = *qualified, .kind = symbol->kind};
    package_variable_references(global);
    return true;
  }
  if (symbol->declaration && *symbol->declaration != "my" && *symbol->declaration != "state") return false;
  if (punctuation(symbol->name)) return false;
  answer_.lexical = true;
  answer_.key = symbol->name;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (query_.include_declaration) spans.emplace_back(symbol->location.start, symbol->location.end);
  for (const semantic::SymbolReference* r : uses_of_variable(symbols(), doc_.text, *symbol))
    spans.emplace_back(r->location.start, r->location.end);
  std::sort(spans.begin(), spans.end());
  for (const auto& [s, e] : spans) add(here(s, e));
  return true;
}

// `our $x` in Foo is `$Foo::x`: the sites bound to any `our` of that name
// in Foo or to none where Foo is in effect, `$Foo::x` anywhere; in other
// files through the index, read back as text.
void ReferenceRun::package_variable_references(const semantic::Symbol& symbol) {
  const char sigil = symbol.kind == SymbolKind::ArrayVariable ? '@' : symbol.kind == SymbolKind::HashVariable ? '%' : '$';
  const std::string qualified = symbol.qualified_name;
  const std::size_t sep = qualified.rfind("::");
  const std::string pkg = sep == std::string::npos ? "main" : qualified.substr(0, sep);
  answer_.key = std::string(1, sigil) + qualified;
  const auto& table = symbols();
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (query_.include_declaration)
    if (const auto it = table.symbols.find(symbol.name); it != table.symbols.end())
      for (const auto& s : it->second)
        if (s.kind == symbol.kind && s.declaration && *s.declaration == "our" && s.qualified_name == qualified)
          spans.emplace_back(s.location.start, s.location.end);
  // Filed under the name as written, with the sigil as written: `$x[0]`
  // and `$#x` are uses of `@x`.
  const auto written_kind = [&](const semantic::SymbolReference& r) {
    const auto w = written_variable(doc_.text, r);
    return w ? std::optional<SymbolKind>(w->kind) : std::nullopt;
  };
  std::vector<std::string> spellings{symbol.name, qualified, "#" + symbol.name, "#" + qualified};
  // `$::x` is `$main::x`.
  if (pkg == "main") spellings.insert(spellings.end(), {"::" + symbol.name, "#::" + symbol.name});
  for (const std::string& spelling : spellings) {
    const bool qualified_spelling = spelling.find("::") != std::string::npos;
    static const std::vector<semantic::SymbolReference> none;
    const auto it = table.references.find(spelling);
    for (const auto& r : it == table.references.end() ? none : it->second) {
      if (services_.is_cancelled()) return;
      if (!semantic::is_variable(r.kind) || written_kind(r).value_or(r.kind) != symbol.kind) continue;
      bool keep = false;
      if (qualified_spelling) {
        keep = true;
      } else {
        // The innermost `our` in scope decides, then the package in effect.
        keep = variable_package_at(table, *doc_.tree, doc_.text, r.location.start, symbol.name, symbol.kind,
                                   &declaration_ends_) == pkg;
      }
      if (keep) spans.emplace_back(r.location.start, r.location.end);
    }
    // `local @x` is a use too (the tree records it as a declaration).
    if (const auto it = table.symbols.find(spelling); it != table.symbols.end())
      for (const auto& s : it->second)
        if (s.kind == symbol.kind && s.declaration && *s.declaration == "local" && localized(s) == qualified)
          spans.emplace_back(s.location.start, s.location.end);
  }
  std::sort(spans.begin(), spans.end());
  for (const auto& [s, e] : spans) add(here(s, e));
  if (!services_.index || services_.is_cancelled()) return;
  const std::string own = base::uri_key(doc_.uri);
  // An `our` of the package's in another file declares this same variable:
  // the answer from a use elsewhere (`$Foo::x`) holds it as the answer from
  // the declaration does. The index lists it under its qualified name.
  if (query_.include_declaration)
    for (const auto& c : services_.index->definition_candidates(qualified))
      if (c.kind == semantic::to_byte(symbol.kind) && base::uri_key(c.uri) != own)
        if (auto wire = workspace::to_lsp_location(workspace::Location{c.uri, c.range})) add(std::move(*wire));
  // Filed under the name and the sigil as written: bare where Foo is in
  // effect, and `$Foo::x` anywhere; an element or a slice under the sigil
  // it is written with; a string as a whole, read here for the names in it.
  // Left packed until a file is read: a common name's (`$_`) lists hold
  // tens of thousands of sites.
  std::vector<workspace::PackedFileSites> files;
  // `$::x` is filed as written, apart from `$main::x`.
  std::vector<std::string> names{symbol.name, qualified};
  if (pkg == "main") names.push_back("::" + symbol.name);
  for (const char written : {'$', '@', '%'})
    for (const std::string& name : names)
      files = refs_merge_files(std::move(files),
                               services_.index->find_packed_ref_sites(workspace::SymbolKey(pkg, name, written)));
  if (symbol.kind == SymbolKind::ArrayVariable) // `$#x`, filed as `$` and `#x`
    for (const std::string& name : names)
      files = refs_merge_files(std::move(files),
                               services_.index->find_packed_ref_sites(workspace::SymbolKey(pkg, "#" + name, '$')));
  for (const auto& f : files) {
    if (services_.is_cancelled() || past_deadline()) return;
    const std::string file_key = base::uri_key(f.uri);
    if (file_key == own) continue;
    // Outside main a site counts only where the package is in effect
    // (`package Pkg`) or named (`$Pkg::x`), both spelled in the text: a file
    // that never spells it needs neither its packages nor its sites read.
    if (pkg != "main")
      if (const base::LineIndex* lines = other_lines(f.uri, file_key); lines && !refs_spells(lines->text(), pkg))
        continue;
    const OtherFileSites other = other_file_sites(f.uri, file_key);
    if (!other.lines) continue;
    const std::string_view text = other.lines->text();
    const auto keep_at = [&](std::size_t at, WrittenIn where) -> std::optional<std::pair<std::size_t, std::size_t>> {
      const auto w = written_variable(text, at, where);
      if (!w || w->kind != symbol.kind) return std::nullopt;
      std::string_view name = text.substr(w->name_start, w->name_end - w->name_start);
      if (name.find("::") == std::string_view::npos) {
        if (name != symbol.name || other_variable_package(*other.file, text, at, symbol, sigil) != pkg)
          return std::nullopt;
      } else if (name != qualified && !(name.starts_with("::") && "main" + std::string(name) == qualified)) {
        return std::nullopt;
      }
      return std::pair{at, w->name_end};
    };
    for (const auto& packed : f.ranges) {
      const workspace::IndexRange range = packed.unpack();
      const std::size_t start = range.start.byte, end = range.end.byte;
      if (start > end || end > text.size()) continue;
      std::vector<std::pair<std::size_t, std::size_t>> sites;
      if (const char c = text[start]; c == '$' || c == '@' || c == '%') {
        if (auto site = keep_at(start, WrittenIn::Code)) sites.push_back(*site);
      } else {
        // A string: each unescaped sigil in it.
        for (std::size_t at = start; at < end; ++at) {
          if (text[at] == '\\') {
            ++at;
            continue;
          }
          if (auto site = keep_at(at, WrittenIn::Text); site && site->second <= end) sites.push_back(*site);
        }
      }
      for (const auto& [s, e] : sites) {
        const auto from = other.lines->offset_to_position(s);
        const auto to = other.lines->offset_to_position(e);
        if (auto wire = workspace::to_lsp_location(workspace::Location{f.uri, range})) {
          wire->range = base::WireRange{{from.line, from.column}, {to.line, to.column}};
          add(std::move(*wire));
        }
      }
    }
  }
  // An `our` inside a block of another file (`sub f { our $x; ... }`) binds
  // its uses there as a lexical would: the index files them under that
  // binding, apart from the package variable's. Read from the file itself.
  for (const auto& c : services_.index->definition_candidates(qualified)) {
    if (services_.is_cancelled() || past_deadline()) return;
    const std::string file_key = base::uri_key(c.uri);
    if (c.kind != semantic::to_byte(symbol.kind) || file_key == own) continue;
    const OtherFileSites other = other_file_sites(c.uri, file_key);
    if (!other.lines) continue;
    const std::string_view text = other.lines->text();
    OtherFile::Aliases* aliases = other_aliases(*other.file, text, symbol, sigil);
    if (!aliases) continue;
    const auto declared = aliases->table.symbols.find(symbol.name);
    if (declared == aliases->table.symbols.end()) continue;
    for (const auto& our : declared->second) {
      if (our.location.start != c.range.start.byte || !our.declaration || *our.declaration != "our") continue;
      const auto scope = aliases->table.scopes.find(our.scope_id);
      if (scope == aliases->table.scopes.end() || scope->second.kind == semantic::ScopeKind::File) continue;
      const base::ByteSpan reach = scope->second.location;
      for (const std::string& spelling : {symbol.name, "#" + symbol.name}) {
        const auto uses = aliases->table.references.find(spelling);
        if (uses == aliases->table.references.end()) continue;
        for (const auto& r : uses->second) {
          if (r.location.start < reach.start || r.location.start >= reach.end || !semantic::is_variable(r.kind))
            continue;
          const auto w = written_variable(text, r);
          if (!w || w->kind != symbol.kind ||
              other_variable_package(*other.file, text, r.location.start, symbol, sigil) != pkg)
            continue;
          const auto from = other.lines->offset_to_position(r.location.start);
          const auto to = other.lines->offset_to_position(w->name_end);
          if (auto wire = workspace::to_lsp_location(workspace::Location{c.uri, c.range})) {
            wire->range = base::WireRange{{from.line, from.column}, {to.line, to.column}};
            add(std::move(*wire));
          }
        }
      }
    }
  }
}

void ReferenceRun::sub_references(const semantic::SymbolKey& key) {
  const std::string qualified = *key.pkg + "::" + *key.name;
  answer_.key = qualified;
  // The declaration, only on request; a forward declaration (`sub name;`)
  // or a second body in this file is a site of the name as well.
  std::optional<base::WireLocation> declaration;
  std::vector<std::pair<std::size_t, std::size_t>> more_declarations;
  for (const semantic::Symbol* s : subs_declared(qualified, *key.name)) {
    const std::string_view body = doc_.text.substr(s->location.start, s->location.end - s->location.start);
    const auto at = navigation::find_subroutine_definition(body, *key.name);
    if (!at) continue;
    const std::pair<std::size_t, std::size_t> site{s->location.start + at->first, s->location.start + at->second};
    if (!declaration) declaration = here(site.first, site.second);
    else if (here(site.first, site.second) != *declaration) more_declarations.push_back(site);
  }
  if (!declaration && services_.index)
    for (const auto& c : services_.index->definition_candidates(qualified)) {
      // The sub's name, not its whole statement.
      declaration = navigation::index_location_at_name(services_.index, workspace::Location{c.uri, c.range}, *key.name);
      if (declaration) break;
    }
  // A package's sub declared in other files as well (Config.pm's `sub
  // bincompat_options;` with its body in Config_heavy.pl, a test's second
  // body): each `sub` statement declares the one sub perl calls. A sub of
  // `main` elsewhere is another program's.
  std::vector<base::WireLocation> other_declarations;
  if (query_.include_declaration && declaration && services_.index && *key.pkg != "main")
    for (const auto& c : services_.index->definition_candidates(qualified)) {
      if (base::uri_key(c.uri) == base::uri_key(doc_.uri)) continue;
      const auto lines = navigation::indexed_lines(services_.index, c.uri);
      if (!lines) continue;
      if (!navigation::sub_statement_at(lines->text(), c.range.start.byte)) continue;
      if (auto at = navigation::index_location_at_name(services_.index, workspace::Location{c.uri, c.range}, *key.name);
          at && *at != *declaration)
        other_declarations.push_back(std::move(*at));
    }
  // This file: every site of the name whose own key is the cursor's.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const auto& refs = symbols().references;
  // Calls are filed under the name as written: bare, or qualified.
  std::vector<std::string> spellings{*key.name, qualified};
  if (*key.pkg == "main") spellings.push_back("::" + *key.name);
  for (const std::string& spelling : spellings) {
    const auto it = refs.find(spelling);
    if (it == refs.end()) continue;
    std::size_t visited = 0;
    for (const auto& r : it->second) {
      if (services_.is_cancelled()) return;
      // The time budget holds inside one file too.
      if (++visited % 256 == 0 && past_deadline()) break;
      if (semantic::is_variable(r.kind)) continue;
      const auto site = r.kind == SymbolKind::Subroutine ? call_key_at(r.location.start) : key_at(r.location.start);
      // `$self->mk` (or `A::mk`) in a class importing the key's sub is a
      // call of it.
      const bool same_package =
          site && (*site->pkg == *key.pkg ||
                   (imported_into_ && *site->pkg == *imported_into_ && spelling == *key.name) ||
                   (*site->name == *key.name && site->kind == key.kind && reached_through_import(*site->pkg, key)));
      if (site && site->kind == key.kind && same_package && *site->name == *key.name) {
        // The reference records the whole call at times; keep the name.
        std::size_t start = r.location.start, end = r.location.end;
        const std::string_view text = doc_.text.substr(start, end - start);
        if (const std::size_t at = text.find(spelling); at != std::string_view::npos) {
          start += at;
          end = start + spelling.size();
        }
        if (spelling == *key.name && builtin_calls().calls_builtin(start, end)) continue;
        if (declaration && declaration->uri == doc_.uri) {
          const auto decl = here(start, end);
          if (decl.range == declaration->range) continue;
          if (std::find(more_declarations.begin(), more_declarations.end(), std::pair{start, end}) !=
              more_declarations.end())
            continue;
        }
        spans.emplace_back(start, end);
      }
    }
  }
  // `my $x = WSA;`: a bare word without parentheses, which perl compiles
  // as a call where it knows the sub already (else it is a string).
  if (!services_.is_cancelled() && refs_may_write_bare_word(doc_.text, *key.name))
    for (const std::size_t at : bare_word_sites(*doc_.tree, *key.name)) {
      if (!sub_known_before(key, at)) continue;
      const auto site = call_key_at(at);
      if (!site || site->kind != key.kind || *site->name != *key.name ||
          !(*site->pkg == *key.pkg || (imported_into_ && *site->pkg == *imported_into_)))
        continue;
      if (builtin_calls().calls_builtin(at, at + key.name->size())) continue;
      spans.emplace_back(at, at + key.name->size());
    }
  // `Foo::Bar::baz;`: perl calls the sub a qualified bareword names
  // (perl -MO=Deparse,-p prints `Foo::Bar::baz();`), a site no call of the
  // symbol table records; a class before `->` or after `new` is none.
  // The walk is for files that spell the name out: most do not, and it cost
  // a fifth of a request.
  if (qualified.find("::") != std::string::npos && !services_.is_cancelled() &&
      doc_.text.find(qualified) != std::string_view::npos) {
    // `print Foo::bar(), "\n"` calls the sub: perl takes the word after
    // `print` for a handle only when no `(` follows it at once and no sub of
    // the name is declared yet.
    const auto handle_word_calls = [&](const parser::kinds::IndirectCall& call) {
      static constexpr std::string_view kHandleFirst[] = {"print", "printf", "say", "exec", "system"};
      const auto* word = call.object ? call.object->kind.get_if<parser::kinds::Identifier>() : nullptr;
      if (!word || word->name != qualified ||
          std::find(std::begin(kHandleFirst), std::end(kHandleFirst), call.method) == std::end(kHandleFirst))
        return false;
      const std::size_t end = call.object->location.start + qualified.size();
      if (end < doc_.text.size() && doc_.text[end] == '(') return true;
      if (refs_uses_before(doc_.text, *key.pkg, call.object->location.start)) return true;
      const auto declared = subs_declared(qualified, *key.name);
      return !declared.empty() && declared.front()->location.start < call.object->location.start;
    };
    std::set<const parser::Node*> objects;
    parser::walk(*doc_.tree, [&](const parser::Node& n) {
      if (const auto* m = n.kind.get_if<parser::kinds::MethodCall>()) objects.insert(m->object.get());
      else if (const auto* i = n.kind.get_if<parser::kinds::IndirectCall>()) {
        if (!handle_word_calls(*i)) objects.insert(i->object.get());
      } else if (const auto* id = n.kind.get_if<parser::kinds::Identifier>();
               id && id->name == qualified && !objects.contains(&n) && n.location.start + qualified.size() <= doc_.text.size())
        spans.emplace_back(n.location.start, n.location.start + qualified.size());
    });
  }
  // `use overload 'bool' => \&bool`: the tree keeps a `use` list as text.
  for (const std::size_t at : use_code_reference_sites(doc_.text, *doc_.tree, *key.pkg, *key.name))
    spans.emplace_back(at, at + key.name->size());
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  std::vector<base::WireLocation> found;
  if (query_.include_declaration && declaration) {
    found.push_back(*declaration);
    spans.insert(spans.end(), more_declarations.begin(), more_declarations.end());
  }
  found.insert(found.end(), other_declarations.begin(), other_declarations.end());
  std::sort(spans.begin(), spans.end());
  for (const auto& [s, e] : spans) found.push_back(here(s, e));
  // Other files: the index's reference lists of the key (never every
  // file), each site read back against its indexed text.
  if (services_.index && !services_.is_cancelled()) {
    const std::string own = base::uri_key(doc_.uri);
    const workspace::SymbolKey index_key(*key.pkg, *key.name);
    // An imported sub's bare calls elsewhere are filed under its bare name.
    const workspace::SymbolKey bare_key("main", *key.name);
    // A sub of `main` this file declares: another script declaring one of
    // the name is its own program, whose calls are its own sub's (each
    // script its `usage`).
    std::set<std::string> other_programs;
    if (*key.pkg == "main" && declaration && declaration->uri == doc_.uri)
      for (const auto& c : services_.index->definition_candidates(qualified))
        if (base::uri_key(c.uri) != own) other_programs.insert({c.uri, base::uri_key(c.uri)});
    // A site elsewhere counts only through the key's package spelled in
    // that file (`Pkg->`, `Pkg::`, `package Pkg`, `use Pkg`): the bare
    // name's list of a common method holds thousands of files that never
    // name it, and none of them needs its sites read. The index asks before
    // it puts the files in order, so only the files kept are sorted.
    // The index tells from each file's words whether it spells the
    // package, before it reads the file's sites; the text is searched only
    // where the words cannot say.
    const auto admit = [&](const std::string&, const std::string& file_key, const base::LineIndex& lines,
                           const std::vector<workspace::PackedRange>& ranges, bool spelled) {
      if (file_key == own || other_programs.contains(file_key)) return false;
      if (*key.pkg == "main") return true;
      return std::any_of(ranges.begin(), ranges.end(),
                         [&](const workspace::PackedRange& range) {
                           return refs_site_may_count(lines.text(), range.unpack(), *key.name, *key.pkg);
                         }) &&
             (spelled || refs_spells(lines.text(), *key.pkg));
    };
    const std::string_view spelled_package = *key.pkg == "main" ? std::string_view{} : std::string_view(*key.pkg);
    // In file order, so that once the cap is full the files after the last
    // kept one cannot change the answer. A site the admission passes over
    // (another class's, another package's) is none of the key's, so a file
    // kept from one list loses nothing the other list's passing over drops.
    // The files come a page at a time, each page about the sites the cap
    // still wants: a common name (`croak`, `new`) has thousands of files,
    // of which the cap reads a few dozen, and the files past the last one
    // read are never admitted. A page's files are those the whole list
    // would have, in the same order, so the answer is the same.
    std::size_t kept = 0;
    std::string after;
    std::size_t page_sites = query_.cap;
    for (bool more = true; more;) {
      if (services_.is_cancelled() || past_deadline() || kept >= query_.cap) break;
      auto page = services_.index->find_admitted_ref_sites_after(index_key, admit, spelled_package, after,
                                                                  std::max<std::size_t>(page_sites, 1));
      more = page.more;
      auto files = std::move(page.files);
      // The bare name's files up to this page's last, every one left when
      // the page is the last.
      if (imported_into_) {
        const std::string through = more && !files.empty() ? files.back().uri : std::string{};
        files = refs_merge_files(std::move(files),
                                 services_.index
                                     ->find_admitted_ref_sites_after(bare_key, admit, spelled_package, after,
                                                                     std::numeric_limits<std::size_t>::max(), through)
                                     .files);
      }
      if (files.empty()) break;
      after = files.back().uri;
      // Sites an admission passes may still not count: a page that fell
      // short is followed by a larger one.
      page_sites *= 2;
      for (auto& file : files) {
        if (services_.is_cancelled() || past_deadline() || kept >= query_.cap) break;
        const std::string& file_key = file.key;
        other_texts_.try_emplace(file.uri, std::move(file.lines));
        OtherFileSites other = other_file_sites(file.uri, file_key);
        if (!other.lines) continue;
        for (const auto& range : file.ranges) {
          if (services_.is_cancelled()) break;
          if (auto wire = other_file_site(other, range.unpack(), key)) {
            if (declaration && *wire == *declaration) continue;
            found.push_back(std::move(*wire));
            ++kept;
          }
        }
      }
    }
    // `A->mk` where A, or a class above B in `B->mk`, imports the sub: filed
    // under the class, in files that may never spell the key's package.
    if (*key.pkg != "main" && kept < query_.cap && !services_.is_cancelled() && !past_deadline())
      for (const std::string& cls : classes_reaching_by_import(key)) {
        const auto admit_class = [&](const std::string&, const std::string& file_key, const base::LineIndex& lines,
                                     const std::vector<workspace::PackedRange>&, bool spelled) {
          return file_key != own && (spelled || refs_spells(lines.text(), cls));
        };
        auto page = services_.index->find_admitted_ref_sites_after(workspace::SymbolKey(cls, *key.name), admit_class, cls,
                                                                    "", std::numeric_limits<std::size_t>::max());
        for (auto& file : page.files) {
          if (services_.is_cancelled() || past_deadline() || kept >= query_.cap) break;
          other_texts_.try_emplace(file.uri, std::move(file.lines));
          OtherFileSites other = other_file_sites(file.uri, file.key);
          if (!other.lines) continue;
          for (const auto& range : file.ranges)
            if (auto wire = other_file_site(other, range.unpack(), key)) {
              if (declaration && *wire == *declaration) continue;
              found.push_back(std::move(*wire));
              ++kept;
            }
        }
      }
  }
  for (auto& l : found) add(std::move(l));
}

bool ReferenceRun::sub_known_before(const semantic::SymbolKey& key, std::size_t at) {
  const std::string qualified = *key.pkg + "::" + *key.name;
  for (const semantic::Symbol* s : subs_declared(qualified, *key.name))
    if (s->location.start < at) return true;
  if (!uses_) {
    uses_.emplace();
    parser::walk(*doc_.tree, [&](const parser::Node& n) {
      if (const auto* use = n.kind.get_if<parser::kinds::Use>()) {
        uses_->emplace_back(use->module, n.location.start);
        return parser::Walk::Skip;
      }
      return parser::Walk::Continue;
    });
  }
  return std::any_of(uses_->begin(), uses_->end(),
                     [&](const auto& use) { return use.first == *key.pkg && use.second < at; });
}

semantic::SymbolKey ReferenceRun::imported_key(const semantic::SymbolKey& key) {
  if (semantic::package_in_node(*doc_.tree, offset_, "main") != *key.pkg) return key;
  if (const auto it = symbols().symbols.find(*key.name); it != symbols().symbols.end())
    for (const auto& s : it->second)
      if (s.kind == SymbolKind::Subroutine || s.kind == SymbolKind::Method) return key;
  // Named in a `use Module LIST` (`$self->mk` after `use Ex qw(mk)`).
  if (auto listed = imports().source_of(*key.name); listed && *listed != *key.pkg) {
    semantic::SymbolKey imported = key;
    imported.pkg = std::make_shared<std::string>(std::move(*listed));
    imported_into_ = *key.pkg;
    return imported;
  }
  if (!services_.resolve_module_uri) return key;
  const auto exporter = navigation::default_export_source(doc_.text, *key.name, [&](std::string_view module) {
    const auto uri = services_.resolve_module_uri(module, offset_);
    return uri && !uri->empty() ? navigation::module_export_statements(services_.index, *uri, services_.exports) : std::nullopt;
  });
  if (!exporter) return key;
  semantic::SymbolKey imported = key;
  imported.pkg = std::make_shared<std::string>(*exporter);
  imported_into_ = *key.pkg;
  // The exporter's @EXPORT was read already.
  default_export_ = true;
  return imported;
}

// Whether a file that reads as `text` imports a sub named as the key from a
// module other than the key's package: named in a `use Module LIST`, or a
// default export of a `use Module;` (modules read through the index).
bool ReferenceRun::imports_from_elsewhere(std::string_view text, const semantic::SymbolKey& key) {
  for (std::size_t at = text.find("use "); at != std::string_view::npos; at = text.find("use ", at + 4)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    std::size_t p = at + 4;
    std::size_t e = p;
    while (e < text.size() && refs_word_byte(text[e])) ++e;
    const std::string_view module = text.substr(p, e - p);
    // `use subs` declares the package's own sub.
    if (module.empty() || module == *key.pkg || module == "subs") continue;
    const std::size_t end = text.find(';', e);
    const std::string_view list = text.substr(e, end == std::string_view::npos ? std::string_view::npos : end - e);
    if (refs_names_word(list, *key.name)) return true;
  }
  const auto source = navigation::default_export_source(text, *key.name, [&](std::string_view module) {
    auto [it, fresh] = module_texts_.try_emplace(std::string(module));
    if (fresh && services_.index)
      if (const auto where = services_.index->find_definition(module))
        it->second = navigation::module_export_statements(services_.index, where->uri, services_.exports);
    return it->second;
  });
  return source && *source != *key.pkg;
}

ImportedMethodOwners* ReferenceRun::import_owners(const semantic::SymbolKey& key) {
  if (!import_owners_) {
    import_owners_.emplace();
    // Only a sub its module exports is imported anywhere.
    std::optional<std::string> exports;
    for (const auto& c : services_.index->definition_candidates(*key.pkg + "::" + *key.name)) {
      exports = navigation::module_export_statements(services_.index, c.uri, services_.exports);
      break;
    }
    if (exports && refs_names_word(*exports, *key.name))
      import_owners_->emplace(
          *services_.index, *key.pkg, *key.name,
          [this](const std::string& uri) { return navigation::workspace_document_text(services_.index, uri); },
          [this, key](std::string_view text) {
            return refs_file_imports(text, *key.pkg, *key.name, [&] { return default_export(key); });
          });
  }
  return *import_owners_ ? &**import_owners_ : nullptr;
}

bool ReferenceRun::reached_through_import(const std::string& cls, const semantic::SymbolKey& key) {
  if (!services_.index || *key.pkg == "main" || cls == *key.pkg) return false;
  auto* owners = import_owners(key);
  return owners && owners->owner(cls) == MethodOwner::Key;
}

std::vector<std::string> ReferenceRun::classes_reaching_by_import(const semantic::SymbolKey& key) {
  std::vector<std::string> out;
  if (!services_.index || *key.pkg == "main") return out;
  auto* owners = import_owners(key);
  if (!owners) return out;
  // A module many files load (a helper every class uses) is not walked
  // class by class: its method calls through importers stay unlisted.
  constexpr std::size_t kMostClasses = 256;
  std::set<std::string> seen;
  std::vector<std::string> todo;
  for (const std::string& uri : services_.index->find_dependents(*key.pkg))
    for (const auto& symbol : services_.index->file_symbols(uri))
      if ((symbol.kind == semantic::to_byte(SymbolKind::Package) || symbol.kind == semantic::to_byte(SymbolKind::Class)) &&
          symbol.name != *key.pkg && seen.insert(symbol.name).second)
        todo.push_back(symbol.name);
  while (!todo.empty() && seen.size() <= kMostClasses) {
    if (services_.is_cancelled() || past_deadline()) break;
    const std::string cls = std::move(todo.back());
    todo.pop_back();
    if (owners->owner(cls) != MethodOwner::Key) continue;
    out.push_back(cls);
    for (const auto& child : services_.index->package_children(cls))
      if (child.name != *key.pkg && seen.insert(child.name).second) todo.push_back(child.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the key's module lists the sub in its `@EXPORT` (read once per
// request from the file that defines it).
bool ReferenceRun::default_export(const semantic::SymbolKey& key) {
  if (default_export_) return *default_export_;
  default_export_ = false;
  std::optional<std::string> owned;
  std::string_view module_text;
  bool read = false;
  if (services_.index)
    for (const auto& c : services_.index->definition_candidates(*key.pkg + "::" + *key.name)) {
      if (base::uri_key(c.uri) == base::uri_key(doc_.uri)) {
        module_text = doc_.text;
        read = !doc_.text.empty();
      } else if ((owned = navigation::module_export_statements(services_.index, c.uri, services_.exports))) {
        // Its export statements alone: a file read that has none exports nothing.
        module_text = *owned;
        read = true;
      }
      break;
    }
  if (!read && navigation::package_before(doc_.text, doc_.text.size()) == *key.pkg) module_text = doc_.text;
  default_export_ = navigation::exports_by_default(module_text, *key.name);
  return *default_export_;
}

// A site of another file counts when, read as text, it names the key:
// `Pkg::name` with the key's package, `Class->name` with the key's class,
// `$self->name` inside the key's package, or a bare `name` / `&name` where
// the key's package is in effect or the file loads it.
const base::LineIndex* ReferenceRun::other_lines(const std::string& uri, const std::string& key) {
  auto [it, fresh] = other_texts_.try_emplace(uri);
  if (fresh) it->second = services_.index->document_store().lines_by_key(key);
  return it->second.get();
}

ReferenceRun::OtherFile::Aliases* ReferenceRun::other_aliases(OtherFile& file, std::string_view text,
                                                              const semantic::Symbol& symbol, char sigil) {
  if (!file.aliases) {
    file.aliases.emplace();
    if (may_declare_our(text, sigil, symbol.name)) {
      auto parsed = parser::parse(text);
      auto table = semantic::SymbolExtractor::new_with_source(text).extract(parsed.tree);
      *file.aliases = std::make_shared<OtherFile::Aliases>(
          OtherFile::Aliases{std::move(parsed), std::move(table), DeclarationEnds{}});
    }
  }
  return file.aliases->get();
}

std::string ReferenceRun::other_variable_package(OtherFile& file, std::string_view text, std::size_t at,
                                                 const semantic::Symbol& symbol, char sigil) {
  OtherFile::Aliases* found = other_aliases(file, text, symbol, sigil);
  if (!found) return std::string(file.packages->package_before(at));
  auto& aliases = *found;
  return variable_package_at(aliases.table, aliases.parsed.tree, text, at, symbol.name, symbol.kind, &aliases.ends)
      .value_or(std::string());
}

ReferenceRun::OtherFileSites ReferenceRun::other_file_sites(const std::string& uri, const std::string& key) {
  if (!other_lines(uri, key)) return OtherFileSites{uri, nullptr, nullptr};
  const auto& lines = other_texts_.at(uri);
  return OtherFileSites{uri, lines.get(), &other_file(uri, lines)};
}

std::optional<base::WireLocation> ReferenceRun::other_file_site(const OtherFileSites& other,
                                                               const workspace::IndexRange& range,
                                                               const semantic::SymbolKey& key) {
  const std::string_view text = other.lines->text();
  OtherFile& file = *other.file;
  const auto written = refs_written_site(text, range, *key.name);
  if (!written) return std::nullopt;
  const std::size_t start = written->start;
  const auto name = written->name;
  const std::string_view before = text.substr(start, name.first - start);
  const std::string_view qualifier = written->qualifier;
  bool keep = false;
  bool imported = false; // a bare name the file imports from the key's package
  if (qualifier.ends_with("->")) {
    const std::string_view receiver = refs_receiver(qualifier);
    const bool own = refs_own_class_receiver(receiver);
    if (receiver == *key.pkg) keep = true;
    else if (own) keep = file.packages->package_before(start) == *key.pkg;
    if (!keep && (own || (!receiver.empty() && refs_word_byte(receiver.front()))))
      keep = reached_through_import(own ? std::string(file.packages->package_before(start)) : std::string(receiver), key);
  } else if (qualifier.ends_with("::")) {
    keep = refs_qualifier_names(qualifier, *key.pkg) &&
           !(refs_handle_word(text, start, name.second) && !refs_uses_before(text, *key.pkg, start));
  } else if (refs_indirect_call_on(text, name.second, *key.pkg)) {
    keep = true;
  } else if (file.packages->package_before(start) == *key.pkg) {
    // Unless the file brings a sub of that name in from another module.
    if (!file.imports_other) file.imports_other = imports_from_elsewhere(text, key);
    keep = !*file.imports_other;
  } else {
    // Imported with `use Pkg`: named in its import list, or, without a
    // list, among the module's default exports (`@EXPORT`).
    if (!file.imports) file.imports = refs_file_imports(text, *key.pkg, *key.name, [&] { return default_export(key); });
    keep = imported = *file.imports;
    // A word without parentheses is a call only after the `use` imports
    // it; before, perl reads a string.
    if (keep && !refs_paren_after(text, name.second) && !refs_uses_before(text, *key.pkg, start)) keep = false;
  }
  // A bare call of perl's own function (`close FH`) is no site of the sub,
  // unless a sub perl lets override it was imported (`use subs`, a module's
  // import). Features are not read here: `say` and the like count as subs.
  if (keep && !qualifier.ends_with("->") && !qualifier.ends_with("::") &&
      navigation::written_as_bare_call(text, name.first, name.second)) {
    const auto kind = navigation::perl_keyword(*key.name, {});
    if (kind == navigation::PerlKeyword::Reserved) keep = false;
    else if (kind == navigation::PerlKeyword::Overridable) keep = imported || navigation::text_uses_subs(text, *key.name);
  }
  if (!keep) return std::nullopt;
  const std::size_t from = qualifier.ends_with("::") ? start + (qualifier.data() - before.data()) : name.first;
  if (!file.wire_uri) {
    const auto converted = workspace::to_lsp_location(workspace::Location{other.uri, range});
    file.wire_uri = converted ? std::optional<std::string>(converted->uri) : std::nullopt;
  }
  if (!*file.wire_uri) return std::nullopt;
  auto wire = std::optional<base::WireLocation>(base::WireLocation{**file.wire_uri, {}});
  const auto s = other.lines->offset_to_position(from);
  const auto e = other.lines->offset_to_position(name.second);
  wire->range = base::WireRange{{s.line, s.column}, {e.line, e.column}};
  return wire;
}

ReferenceAnswer ReferenceRun::run() {
  if (!doc_.tree || services_.is_cancelled()) return {};
  // Nothing to find, decided from the text before the file's symbols are
  // read (or waited for): a word in a comment or POD between statements.
  if (navigation::outside_statements_in_quiet_text(doc_.text, *doc_.tree, offset_)) return {};
  table_ = doc_.symbols;
  if (!table_ && doc_.kept_parts) {
    kept_ = doc_.kept_parts(true);
    table_ = kept_.symbols;
  }
  if (!table_) table_ = &own_table_.emplace(semantic::extract_symbols(doc_.text, *doc_.tree));
  if (!lexical_references()) {
    const auto key = key_at(offset_);
    // A builtin's name is no sub of the file unless the file declares
    // (`sub eval`, `sub Pkg::eval`) or imports one.
    if (key && key->kind == semantic::SymKind::Sub && names_cursor_word(*key->name) &&
        !(lexer::is_builtin(*key->name) && !symbols().symbols.contains(*key->name) &&
          !symbols().symbols.contains(*key->pkg + "::" + *key->name) &&
          imports().source_of(*key->name) != *key->pkg) &&
        !builtin_calls().calls_builtin_at(offset_)) {
      sub_references(imported_key(*key));
      // The facts' own occurrences of the entity, merged with the sites
      // found above where every one agrees with them.
      if (!services_.is_cancelled())
        if (auto live = live_source_backed_reference_locations(doc_, offset_, services_, *key->name,
                                                               query_.include_declaration, answer_.locations)) {
          if (live->decision.result.is_live) {
            answer_.live = true;
            for (auto& l : live->locations) add(std::move(l));
          }
          answer_.cutover = std::move(live->decision);
        }
    }
  }
  std::stable_sort(answer_.locations.begin(), answer_.locations.end(), [](const auto& a, const auto& b) {
    const auto pos = [](const base::WireLocation& l) { return std::pair{l.range.start.line, l.range.start.character}; };
    return a.uri != b.uri ? a.uri < b.uri : pos(a) < pos(b);
  });
  if (answer_.locations.size() > query_.cap) answer_.locations.resize(query_.cap);
  return std::move(answer_);
}

} // namespace

std::vector<std::size_t> use_code_reference_sites(std::string_view text, const parser::Node& root,
                                                  std::string_view pkg, std::string_view name) {
  namespace sk = parser::kinds;
  std::vector<std::size_t> out;
  if (text.find(name) == std::string_view::npos) return out;
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  // Every site below is a `&name` or `&Pkg::name`, or the qualified name in
  // a sub's body: a text spelling none of them is not walked.
  if (text.find(qualified) == std::string_view::npos && text.find("&" + std::string(name)) == std::string_view::npos)
    return out;
  parser::walk(root, [&](const parser::Node& node) {
    if (!node.kind.is<sk::Use>() && !node.kind.is<sk::No>()) return parser::Walk::Continue;
    // To the statement's `;`: the node may end at the module's name.
    const std::size_t from = node.location.start;
    const std::size_t to = std::min({std::max(node.location.end, text.find(';', from)), text.size()});
    for (std::size_t at = text.find('&', from); at != std::string_view::npos && at < to; at = text.find('&', at + 1)) {
      if ((at > 0 && text[at - 1] == '&') || (at + 1 < text.size() && text[at + 1] == '&')) continue;
      const std::string_view rest = text.substr(at + 1);
      std::size_t name_at = std::string_view::npos;
      if (rest.starts_with(qualified)) name_at = at + 1 + qualified.size() - name.size();
      else if (rest.starts_with(name) && semantic::package_in_node(root, at, "main") == pkg) name_at = at + 1;
      if (name_at == std::string_view::npos) continue;
      const std::size_t end = name_at + name.size();
      if (end < text.size() && (refs_word_byte(text[end]) || static_cast<unsigned char>(text[end]) >= 0x80)) continue;
      out.push_back(name_at);
    }
    // `use overload '""' => sub { Pkg::name $x }`: a call in a sub written
    // there, from the lexer's tokens (a string naming it is none); a class
    // before `->` and a key before `=>` are no calls.
    if (const std::string_view list = text.substr(from, to - from); list.find(qualified) != std::string_view::npos) {
      lexer::PerlLexer lexer(list);
      std::optional<lexer::Token> token;
      std::optional<std::size_t> pending;
      while (lexer.next_token(token) && token->token_type != lexer::TokenType::Eof) {
        const auto type = token->token_type;
        if (type == lexer::TokenType::Whitespace || type == lexer::TokenType::Newline ||
            type == lexer::TokenType::Comment)
          continue;
        if (pending && type != lexer::TokenType::Arrow && type != lexer::TokenType::FatArrow) out.push_back(*pending);
        pending.reset();
        if (type == lexer::TokenType::Identifier && token->text == qualified)
          pending = from + token->start + qualified.size() - name.size();
      }
      if (pending) out.push_back(*pending);
    }
    return parser::Walk::Skip;
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::size_t> bare_word_sites(const parser::Node& root, std::string_view name) {
  namespace sk = parser::kinds;
  std::vector<std::size_t> out;
  // Children that hold a word perl never calls: filled from their parent,
  // which the pre-order walk visits first. Only a word of this name is
  // ever looked up, so only such a word is noted.
  std::set<const parser::Node*> not_calls;
  const auto not_a_call = [&](const parser::Node* child) {
    if (const auto* id = child ? child->kind.get_if<sk::Identifier>() : nullptr; id && id->name == name)
      not_calls.insert(child);
  };
  parser::walk(root, [&](const parser::Node& n) {
    if (const auto* m = n.kind.get_if<sk::MethodCall>()) {
      not_a_call(m->object.get());
    } else if (const auto* i = n.kind.get_if<sk::IndirectCall>()) {
      // `print WSA;` prints the constant where perl knows the sub, else
      // `$_` to the handle; with a list after it the word stays a handle.
      const bool alone = i->args.empty() && (i->method == "print" || i->method == "printf" || i->method == "say");
      if (!alone) not_a_call(i->object.get());
    } else if (const auto* b = n.kind.get_if<sk::Binary>(); b && (b->op == "{}" || b->op == "->{}")) {
      not_a_call(b->right.get());
    } else if (const auto* g = n.kind.get_if<sk::Goto>()) {
      not_a_call(g->target.get());
    } else if (const auto* f = n.kind.get_if<sk::FunctionCall>(); f && f->name == "require" && !f->args.empty()) {
      not_a_call(&f->args.front());
    } else if (const auto* id = n.kind.get_if<sk::Identifier>();
               id && id->name == name && !not_calls.contains(&n)) {
      out.push_back(n.location.start);
    }
    return parser::Walk::Continue;
  });
  std::sort(out.begin(), out.end());
  return out;
}

ReferenceAnswer find_reference_locations(const navigation::NavigationDocument& document, std::size_t offset,
                                         const navigation::NavigationServices& services, const ReferenceQuery& query) {
  return ReferenceRun(document, offset, services, query).run();
}

namespace {

// The variable a recorded use binds to. The table files a use under the
// name and sigil as written (`$x[0]` as `$x`, `$#x` as `$#x`); perl reads
// the element as `@x`'s, so where a variable of the written kind is in
// scope, the use is its. Otherwise as recorded: in a pattern `/$x[ab]/`
// is `$x` before a character class where no `@x` is.
const semantic::Symbol* bound_use(const semantic::SymbolTable& table, std::string_view text,
                                  const semantic::SymbolReference& r) {
  const std::string_view bare = std::string_view(r.name).substr(r.name.starts_with('#') ? 1 : 0);
  if (const auto written = written_variable(text, r); written && written->kind != r.kind)
    if (const auto found = table.find_symbol(bare, r.scope_id, written->kind); !found.empty()) return found.front();
  const auto found = table.find_symbol(r.name, r.scope_id, r.kind);
  return found.empty() ? nullptr : found.front();
}

} // namespace

std::vector<const semantic::SymbolReference*> uses_of_variable(const semantic::SymbolTable& table,
                                                               std::string_view text, const semantic::Symbol& symbol) {
  std::vector<const semantic::SymbolReference*> out;
  std::vector<std::string> spellings{symbol.name};
  if (symbol.kind == SymbolKind::ArrayVariable) spellings.push_back("#" + symbol.name);
  for (const std::string& spelling : spellings)
    if (const auto it = table.references.find(spelling); it != table.references.end())
      for (const auto& r : it->second)
        if (semantic::is_variable(r.kind) && bound_use(table, text, r) == &symbol) out.push_back(&r);
  return out;
}

const semantic::Symbol* variable_symbol_at(const semantic::SymbolTable& table, std::string_view text,
                                           std::size_t offset) {
  const auto holds = [offset](const base::ByteSpan& span) { return span.start <= offset && offset < span.end; };
  for (const auto& [name, list] : table.references)
    for (const auto& r : list)
      if (semantic::is_variable(r.kind) && holds(r.location)) return bound_use(table, text, r);
  // The innermost: `has fh => (default => sub { my $fh ... })` records the
  // attribute over the whole statement, around the lexicals inside it.
  const semantic::Symbol* best = nullptr;
  for (const auto& [name, list] : table.symbols)
    for (const auto& s : list)
      if (semantic::is_variable(s.kind) && holds(s.location) &&
          (!best || s.location.end - s.location.start < best->location.end - best->location.start))
        best = &s;
  return best;
}

} // namespace vandrel::ide::references
