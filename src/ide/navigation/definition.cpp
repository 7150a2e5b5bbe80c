// The definition chain: module files first (a `use` line or a package
// arrow), then goto labels, `SUPER::`, qualified names, method calls along
// the class's lookup order, the same-file declaration, the workspace index
// and the module an imported name comes from, and the file's own model last.
// Same-file answers must sit on the name under the cursor: a cursor inside
// a body that names something else never answers the enclosing sub.
#include "ide/navigation/definition.hpp"
#include "ide/navigation/document_positions.hpp"

#include "base/file_read.hpp"
#include "base/line_index.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf16.hpp"
#include "ide/navigation/builtin_calls.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/navigation/mason.hpp"
#include "ide/navigation/mojolicious_routes.hpp"
#include "ide/navigation/quiet_text.hpp"
#include "ide/navigation/text_window.hpp"
#include "ide/navigation/xs_bootstrap.hpp"
#include "ide/receivers/method_call.hpp"
#include "ide/receivers/method_order.hpp"
#include "parser/parse.hpp"
#include "perl/modules/module_path.hpp"
#include "perl/modules/module_reference.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/monkey_patch.hpp"
#include "semantic/classes/parent_choices.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"
#include "workspace/queries/semantic_queries.hpp"

#include <algorithm>
#include <cctype>

#include <memory>

namespace vandrel::ide::navigation {

namespace {

using receivers::ClassRelations;

std::string_view last_name_part(std::string_view name) {
  const std::size_t sep = name.rfind("::");
  return sep == std::string_view::npos ? name : name.substr(sep + 2);
}

// Whether perl could name a sub so: never with a leading digit (`$1` is a
// capture, and `sub 1 {}` does not compile).
bool names_a_sub(std::string_view name) { return !name.empty() && !(name.front() >= '0' && name.front() <= '9'); }
bool nav_is_sigil(char c) { return c == '$' || c == '@' || c == '%' || c == '&' || c == '*'; }
bool name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `text` writes the package `package` only as the receiver of calls
// of `method` (`DirHandle->new(...)`; a longer name holding it aside): such
// calls declare nothing, so the file's table holds no `package::method` and
// need not be read, or built, to tell. Any other mention (`package X;`,
// `sub X::m`, `'X'`, `X::`, `X->can`) may declare one, and so may `main`
// unwritten.
bool written_only_as_caller(std::string_view text, std::string_view package, std::string_view method) {
  if (package.empty() || method.empty() || package == "main") return false;
  for (std::size_t at = text.find(package); at != std::string_view::npos; at = text.find(package, at + 1)) {
    const std::size_t end = at + package.size();
    if (at > 0 && name_byte(text[at - 1])) continue; // the tail of a longer name
    if (end < text.size() && name_byte(text[end])) continue; // the head of one
    if (at > 0 && text[at - 1] == ':') return false;
    const std::string_view rest = text.substr(end);
    if (!rest.starts_with("->") || rest.substr(2, method.size()) != method) return false;
    const std::size_t after = 2 + method.size();
    if (after < rest.size() && name_byte(rest[after])) return false;
  }
  return true;
}

// Whether the word at `start`, before an arrow, is a class name: not a
// variable's name (`$self->`) nor a method in a chain (`$self->parent->x`
// calls the method `parent`, it names no module).
bool names_a_class(std::string_view text, std::size_t start) {
  std::size_t at = start;
  if (at > 0 && nav_is_sigil(text[at - 1])) return false;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
  return !(at >= 2 && text[at - 2] == '-' && text[at - 1] == '>');
}

// Everything one request computes at most once.
class DefinitionRun {
public:
  DefinitionRun(const NavigationDocument& doc, std::size_t offset, const NavigationServices& services)
      : doc_(doc), offset_(std::min(offset, doc.text.size())), services_(services),
        window_(get_text_window_around_offset(doc.text, offset_)) {}

  DefinitionAnswer run();

private:
  base::LineCol position_of(std::size_t offset) { return positions_.position_of(offset); }
  // A declaration's span narrowed to its name (`sub NAME` inside a whole
  // `sub` statement); the span itself when the name is not found in it.
  base::WireLocation name_in(std::size_t start, std::size_t end, std::string_view name) {
    if (start <= end && end <= doc_.text.size())
      if (const auto at = find_subroutine_definition(doc_.text.substr(start, end - start), last_name_part(name)))
        return here(start + at->first, start + at->second);
    return here(start, end);
  }
  base::WireLocation here(std::size_t start, std::size_t end) {
    const auto s = position_of(start);
    const auto e = position_of(end);
    return base::WireLocation{doc_.uri, base::WireRange{{s.line, s.column}, {e.line, e.column}}};
  }
  // The file's symbol table: the caller's, a model's at hand, else extracted
  // once. A definition reads no more of a model than this and the classes.
  const semantic::SymbolTable& table() {
    if (doc_.symbols) return *doc_.symbols;
    if (doc_.model) return doc_.model->symbol_table;
    // The build under way makes the same table: it is waited for rather
    // than made again beside it.
    if (const auto* kept = kept_parts(true).symbols) return *kept;
    if (!own_table_) own_table_.emplace(semantic::extract_symbols(doc_.text, *doc_.tree));
    return *own_table_;
  }
  // The file's classes by name: a model's at hand, the caller's kept
  // models when its parts are ready (made there once for the requests
  // after), else the class models alone (a small part of what a whole model
  // costs, and less than a wait for the build).
  const semantic::model::ModelsByName& classes() {
    if (!models_) {
      const auto kept = [&]() -> const std::vector<semantic::classes::ClassModel>* {
        const auto make = kept_parts(false).class_models;
        return make ? make() : nullptr;
      };
      if (doc_.model) models_ = doc_.model->models_by_name();
      else if (const auto* models = kept())
        models_ = semantic::model::SemanticAnalyzer::models_by_name(*models);
      else
        models_ = semantic::model::SemanticAnalyzer::models_by_name(
            semantic::classes::ClassModelBuilder().build(*doc_.tree));
    }
    return *models_;
  }
  // The caller's kept parts, asked once without a wait and once with one.
  KeptTreeParts kept_parts(bool wait) {
    if (!doc_.kept_parts) return {};
    if (wait && !waited_) {
      parts_ = doc_.kept_parts(true);
      waited_ = true;
    } else if (!parts_) {
      parts_ = doc_.kept_parts(false);
    }
    return *parts_;
  }
  std::string current_package() {
    if (!doc_.tree) return "main";
    return semantic::package_in_node(*doc_.tree, offset_, "main");
  }
  // The bare name the cursor is on (a sigil just before a name counts).
  std::optional<std::string_view> word_at_cursor() const {
    std::size_t at = offset_;
    if (at < doc_.text.size() && nav_is_sigil(doc_.text[at])) ++at;
    const auto id = identifier_at(doc_.text, at);
    if (!id) return std::nullopt;
    return last_name_part(id->in(doc_.text));
  }
  // Whether the word at the cursor can name a sub: not one spelled with a
  // leading digit (`$1`), nor a variable's name after its sigil.
  bool may_name_sub(std::string_view name) const {
    if (!names_a_sub(name)) return false;
    std::size_t at = offset_;
    if (at < doc_.text.size() && nav_is_sigil(doc_.text[at])) ++at;
    const auto id = identifier_at(doc_.text, at);
    if (!id || id->start == 0) return true;
    const char before = doc_.text[id->start - 1];
    return before != '$' && before != '@';
  }
  // A capture variable (`$1`): perl sets it from the last match, nothing
  // declares it.
  bool on_capture_variable() const {
    std::size_t at = offset_;
    if (at < doc_.text.size() && doc_.text[at] == '$') ++at;
    const auto id = identifier_at(doc_.text, at);
    if (!id || id->start == 0 || doc_.text[id->start - 1] != '$') return false;
    const std::string_view word = id->in(doc_.text);
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  bool names_cursor_word(std::string_view declared) const {
    while (!declared.empty() && (nav_is_sigil(declared.front()) || declared.front() == '{')) declared.remove_prefix(1);
    const auto word = word_at_cursor();
    return word && !word->empty() && last_name_part(declared) == *word;
  }

  // `whole`: keep the indexed range (a package) rather than its name.
  std::optional<base::WireLocation> index_definition(const std::string& qualified, bool whole = false);
  std::vector<base::WireLocation> with_run_time_installs(std::vector<std::pair<base::WireLocation, bool>> defined);
  void add_monkey_patched(std::string_view text, const base::LineIndex& lines, const std::string& uri,
                          const std::string& qualified, std::vector<std::pair<base::WireLocation, bool>>& defined);
  std::optional<base::WireLocation> method_in(const std::string& cls, std::string_view method);
  std::optional<base::WireLocation> imported_method(const std::string& cls, std::string_view method);
  std::optional<base::WireLocation> imported_method(const std::string& cls, std::string_view method, int hops);
  static std::optional<std::string> glob_of_imported(std::string_view text, std::size_t from, std::string_view method);
  // `super`: a `SUPER::` call compiled in `cls`.
  std::optional<base::WireLocation> resolve_method(const std::string& cls, std::string_view method, bool super);
  std::optional<ClassRelations> outside_relations(std::string_view cls);
  // The workspace file perl loads for `cls` (its own module file) when the
  // index holds it: then the index's subs of `cls` are all there are, and
  // no installed file of the same name is read.
  const std::optional<std::string>& workspace_module_file(const std::string& cls);
  bool installed_may_declare(const std::string& cls, std::string_view method);
  std::optional<base::WireLocation> module_file_start(std::string_view module);
  std::optional<base::WireLocation> live_fact(std::optional<definition_shadow::DefinitionCutoverDecision>& cutover);
  // A named sub defined again later in the same package: perl calls the
  // last definition it compiled, so that one's name span; else the span given.
  std::pair<std::size_t, std::size_t> last_sub_definition(std::size_t start, std::size_t end, std::string_view name) const;
  // The `@EXPORT` statements of a module the document loads (all that is
  // read of it here): from the index's copy of its file, else the file on
  // disk; none when it resolves to no file.
  std::optional<std::string> module_exports(std::string_view module);
  std::optional<base::WireLocation> same_file_sub(const std::string& qualified);

  std::optional<DefinitionAnswer> early_target();
  std::optional<base::WireLocation> xs_source(const std::string& module);
  std::optional<base::WireLocation> goto_label();
  std::optional<base::WireLocation> super_call();
  std::optional<base::WireLocation> qualified_name();
  std::optional<base::WireLocation> class_method(bool& on_method);
  std::optional<base::WireLocation> variable_method(bool& on_method);
  std::optional<base::WireLocation> bracket_method(bool& on_method);
  std::vector<base::WireLocation> declaration();
  std::optional<base::WireLocation> symbol_key(DefinitionSource& source);
  // Narrows a module file's location to `name`'s sub in it, else (XS) to
  // its `package` statement.
  void place_in_module_file(base::WireLocation& file, const std::string& package, const std::string& name);
  bool place_computed_import(base::WireLocation& file, std::string_view text, const std::string& name);
  int import_hops_ = 0; // computed imports followed, so that two modules naming each other end
  std::optional<base::WireLocation> semantic_model();

  const NavigationDocument& doc_;
  DocumentPositions positions_{doc_};
  std::size_t offset_;
  const NavigationServices& services_;
  TextWindow window_;
  // The file's imports, walked once for every row that asks.
  std::optional<semantic::ImportTable> imports_;
  const semantic::ImportTable& imports() {
    if (doc_.imports) return *doc_.imports;
    const KeptTreeParts parts = kept_parts(false);
    if (parts.imports) return *parts.imports;
    if (const auto* gathered = parts.gather_imports ? parts.gather_imports() : nullptr) return *gathered;
    if (!imports_) imports_.emplace(*doc_.tree);
    return *imports_;
  }
  std::optional<semantic::SymbolTable> own_table_; // when the caller had none
  std::optional<KeptTreeParts> parts_;
  bool waited_ = false;
  std::optional<semantic::model::ModelsByName> models_;
  std::unordered_map<std::string, std::optional<ClassRelations>> outside_cache_;
  std::unordered_map<std::string, std::optional<std::string>> module_files_;
  // The whole answer when the last sub definition found has several
  // (`with_run_time_installs`), its first location first.
  std::vector<base::WireLocation> also_;
};

// Whether the statement at `at` is a `sub` with no body (`sub name;`,
// `sub name($;$);`): a `;` before any `{`, outside the prototype's or the
// signature's parentheses.
bool forward_declaration_at(std::string_view text, std::size_t at) {
  if (!sub_statement_at(text, at)) return false;
  int depth = 0;
  for (std::size_t i = at + 4; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0 && (c == '{' || c == ';')) return c == ';';
  }
  return false;
}

std::optional<base::WireLocation> checked(std::optional<base::WireLocation> location) {
  if (!location || location->uri.empty()) return std::nullopt;
  return location;
}

std::optional<base::WireLocation> DefinitionRun::index_definition(const std::string& qualified, bool whole) {
  if (!services_.index) return std::nullopt;
  // The global list only: a miss never walks the indexed files.
  auto candidates = services_.index->definition_candidates(qualified);
  // perl calls a body, never a forward declaration (`sub name;` in Config.pm,
  // the body in Config_heavy.pl): bodies first, each list in its order.
  if (candidates.size() > 1)
    std::stable_partition(candidates.begin(), candidates.end(), [&](const workspace::DefinitionCandidate& c) {
      const auto lines = indexed_lines(services_.index, c.uri);
      return !lines || !forward_declaration_at(lines->text(), c.range.start.byte);
    });
  const std::string_view name = whole ? std::string_view() : last_name_part(qualified);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    auto wire = checked(index_location_at_name(services_.index, workspace::Location{c.uri, c.range}, name));
    if (!wire) continue;
    if (whole) return wire;
    // The sub's other definitions in the same file: a sub installed at run
    // time goes with the compiled one.
    std::vector<std::pair<base::WireLocation, bool>> defined; // location, a `sub` statement
    const auto lines = indexed_lines(services_.index, c.uri);
    for (std::size_t j = i; lines && j < candidates.size(); ++j) {
      const auto& d = candidates[j];
      if (d.uri != c.uri) continue;
      auto at = j == i ? wire : checked(index_location_at_name(services_.index, workspace::Location{d.uri, d.range}, name));
      if (!at) continue;
      const std::string_view text = lines->text();
      const std::size_t start = d.range.start.byte;
      const bool statement = sub_statement_at(text, start);
      defined.emplace_back(std::move(*at), statement);
    }
    if (lines && std::all_of(defined.begin(), defined.end(), [](const auto& d) { return d.second; }))
      add_monkey_patched(lines->text(), *lines, wire->uri, qualified, defined);
    if (auto ordered = with_run_time_installs(std::move(defined)); !ordered.empty()) return ordered.front();
    return wire;
  }
  return std::nullopt;
}

// The index keeps no sub a file installs with `monkey_patch`: the file's
// own reading finds them, read only when a `monkey_patch` line of its text
// names the sub.
void DefinitionRun::add_monkey_patched(std::string_view text, const base::LineIndex& lines, const std::string& uri,
                                       const std::string& qualified,
                                       std::vector<std::pair<base::WireLocation, bool>>& defined) {
  const std::string_view name = last_name_part(qualified);
  bool named = false;
  for (std::size_t at = text.find("monkey_patch"); !named && at != std::string_view::npos;
       at = text.find("monkey_patch", at + 1)) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    for (std::size_t n = text.find(name, at); n != std::string_view::npos && n + name.size() <= end;
         n = text.find(name, n + 1)) {
      const bool left = !name_byte(text[n - 1]);
      const bool right = n + name.size() >= text.size() || !name_byte(text[n + name.size()]);
      if (left && right) named = true;
    }
  }
  if (!named || services_.is_cancelled()) return;
  const auto parsed = parser::parse(text);
  if (parsed.fatal) return;
  for (const auto& sub : semantic::classes::monkey_patched_subs(parsed.tree, text)) {
    if (sub.package + "::" + sub.name != qualified) continue;
    const auto at = name_within(text, sub.span.start, sub.span.end, name);
    const auto s = lines.offset_to_position(at ? at->first : sub.span.start);
    const auto e = lines.offset_to_position(at ? at->second : sub.span.end);
    defined.emplace_back(base::WireLocation{uri, base::WireRange{{s.line, s.column}, {e.line, e.column}}}, false);
  }
}

// perl compiles a file's `sub`s before it runs its code: a sub installed at
// run time (`monkey_patch`, a glob) replaces the compiled one when that code
// runs, and the code may be conditional (Mojo::JSON installs
// Cpanel::JSON::XS's encoders only when that loads), so both are answers:
// the installs first, then the last compiled `sub`. Empty when the
// definitions are not of both kinds; otherwise the answer's other locations
// are kept for the answer to carry.
std::vector<base::WireLocation>
DefinitionRun::with_run_time_installs(std::vector<std::pair<base::WireLocation, bool>> defined) {
  std::vector<base::WireLocation> out;
  std::optional<base::WireLocation> compiled;
  for (auto& [location, statement] : defined) {
    if (statement) compiled = std::move(location);
    else out.push_back(std::move(location));
  }
  if (out.empty() || !compiled) return {};
  out.push_back(std::move(*compiled));
  also_ = out;
  return out;
}

std::optional<base::WireLocation> DefinitionRun::same_file_sub(const std::string& qualified) {
  if (!doc_.tree) return std::nullopt;
  if (const std::size_t sep = qualified.rfind("::"); sep != std::string::npos && sep > 0 &&
      written_only_as_caller(doc_.text, std::string_view(qualified).substr(0, sep),
                             std::string_view(qualified).substr(sep + 2)))
    return std::nullopt;
  const auto& symbols = table().symbols;
  // The table keys a sub by its name as written: `sub new` under `package
  // Dh` and `sub Dh::new` anywhere declare the same sub. Their
  // declarations in the file's order.
  const std::string last(last_name_part(qualified));
  std::vector<std::string> keys{last};
  if (qualified != last) keys.push_back(qualified);
  std::vector<const semantic::Symbol*> named;
  for (const auto& key : keys)
    if (const auto it = symbols.find(key); it != symbols.end())
      for (const semantic::Symbol& s : it->second) named.push_back(&s);
  if (named.empty()) return std::nullopt;
  if (keys.size() > 1)
    std::stable_sort(named.begin(), named.end(), [](const semantic::Symbol* a, const semantic::Symbol* b) {
      return a->location.start < b->location.start;
    });
  // A `before`/`after`/`around` modifier wraps the sub perl calls; it is
  // never the definition.
  const auto is_modifier = [](const semantic::Symbol& s) {
    return std::any_of(s.attributes.begin(), s.attributes.end(),
                       [](const std::string& a) { return a.starts_with("modifier="); });
  };
  std::vector<std::pair<base::WireLocation, bool>> defined; // location, a compiled `sub`
  for (const semantic::Symbol* symbol : named)
    if (const semantic::Symbol& s = *symbol; (s.kind == semantic::SymbolKind::Subroutine || s.kind == semantic::SymbolKind::Method) &&
        s.qualified_name == qualified && !is_modifier(s)) {
      if (s.declaration == std::optional<std::string>("monkey_patch")) {
        // the quoted name: the name without its quotes
        const auto at = name_within(doc_.text, s.location.start, s.location.end, s.name);
        defined.emplace_back(at ? here(at->first, at->second) : here(s.location.start, s.location.end), false);
      } else {
        defined.emplace_back(name_in(s.location.start, s.location.end, s.name), true);
      }
    }
  if (defined.empty()) return std::nullopt;
  auto first = defined.front().first;
  if (auto ordered = with_run_time_installs(std::move(defined)); !ordered.empty()) return ordered.front();
  return first;
}

std::optional<ClassRelations> DefinitionRun::outside_relations(std::string_view cls) {
  const std::string key(cls);
  if (const auto it = outside_cache_.find(key); it != outside_cache_.end()) return it->second;
  std::optional<ClassRelations> found;
  if (!services_.is_cancelled()) found = receivers::indexed_class_relations(services_.index, cls);
  if (!found && services_.installed && !services_.is_cancelled())
    if (const auto installed = services_.installed->find(cls))
      found = ClassRelations{installed->parents, installed->package->roles, installed->package->uses_c3};
  outside_cache_.emplace(key, found);
  return found;
}

const std::optional<std::string>& DefinitionRun::workspace_module_file(const std::string& cls) {
  auto it = module_files_.find(cls);
  if (it == module_files_.end()) {
    // The file of the package's first declaration as a package, as the
    // index's relations of it are read.
    std::optional<std::string> file;
    if (services_.index && !services_.is_cancelled())
      for (const auto& c : services_.index->definition_candidates(cls)) {
        using semantic::SymbolKind;
        if (c.kind != semantic::to_byte(SymbolKind::Package) && c.kind != semantic::to_byte(SymbolKind::Class) &&
            c.kind != semantic::to_byte(SymbolKind::Role))
          continue;
        if (c.uri.ends_with("/" + perl::module_name_to_path(cls))) file = c.uri;
        break;
      }
    it = module_files_.emplace(cls, std::move(file)).first;
  }
  return it->second;
}

// Whether the installed file of `cls` may declare `method` where the index
// found no sub of it. The workspace's own module file of the class is what
// perl loads: beyond its `sub`s (the index's) it binds a sub by name only
// through a glob (`*name = \&impl`, `*{"Pkg::name"} = sub ...`) or a
// computed install, so a file that holds neither for the name is read as
// it is, and no installed file of the same name is parsed.
bool DefinitionRun::installed_may_declare(const std::string& cls, std::string_view method) {
  const auto& own = workspace_module_file(cls);
  if (!own) return true;
  const auto lines = indexed_lines(services_.index, *own);
  if (!lines) return true;
  const std::string_view text = lines->text();
  if (semantic::classes::may_install_subs(text)) return true;
  for (std::size_t at = text.find(method); at != std::string_view::npos; at = text.find(method, at + 1)) {
    const std::size_t end = at + method.size();
    if (at == 0 || (end < text.size() && name_byte(text[end]))) continue;
    if (text[at - 1] == '*' || text[at - 1] == ':') return true;
  }
  return false;
}

// `method` declared in `cls` itself: the file's model first, then the index.
std::optional<base::WireLocation> DefinitionRun::method_in(const std::string& cls, std::string_view method) {
  if (doc_.tree) {
    if (const auto it = classes().find(cls); it != classes().end()) {
      for (const auto& m : it->second.methods)
        if (m.name == method) {
          if (auto loc = same_file_sub(cls + "::" + std::string(method))) return loc;
          // a generated method: the word that names it in its statement
          if (m.generated)
            if (const auto at = name_within(doc_.text, m.span.start, m.span.end, m.name)) return here(at->first, at->second);
          return name_in(m.span.start, m.span.end, m.name);
        }
    }
    if (auto loc = same_file_sub(cls + "::" + std::string(method))) return loc;
  }
  if (auto loc = index_definition(cls + "::" + std::string(method))) {
    // the glob line itself when it holds an imported sub: that sub instead
    if (const auto lines = indexed_lines(services_.index, loc->uri))
      if (const auto start = lines->position_to_offset(loc->range.start.line, 0)) {
        const std::string_view text = lines->text();
        const auto held = glob_of_imported(text.substr(0, text.find('\n', *start)), *start, method);
        // a sub of the package's own under that name is what the glob holds
        const auto own = held ? index_definition(cls + "::" + *held) : std::nullopt;
        if (held && (!own || (own->uri == loc->uri && own->range.start.line == loc->range.start.line)))
          if (auto imported = imported_method(cls, *held, 1)) return imported;
      }
    return loc;
  }
  if (services_.installed && !services_.is_cancelled() && installed_may_declare(cls, method))
    if (auto loc = services_.installed->method_location(cls, method)) return loc;
  return imported_method(cls, method);
}

// `*field = \&parent` in the package's file, where the package imports
// `parent` and defines no sub of that name: the glob holds the imported
// sub, which is what perl calls (HTML::FormFu::Processor's `field`). The
// name the glob is given; none without such a line.
std::optional<std::string> DefinitionRun::glob_of_imported(std::string_view text, std::size_t from,
                                                           std::string_view method) {
  for (std::size_t at = text.find('*', from); at != std::string_view::npos; at = text.find('*', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    if (!rest.starts_with(method) || (rest.size() > method.size() && name_byte(rest[method.size()]))) continue;
    rest.remove_prefix(method.size());
    const std::size_t amp = rest.find("\\&");
    if (amp == std::string_view::npos || rest.substr(0, amp).find_first_not_of(" \t=") != std::string_view::npos ||
        rest.substr(0, amp).find('=') == std::string_view::npos)
      continue;
    rest.remove_prefix(amp + 2);
    std::size_t n = 0;
    while (n < rest.size() && name_byte(rest[n])) ++n;
    if (n == 0 || (n < rest.size() && rest[n] == ':') || rest.substr(0, n) == method) continue;
    return std::string(rest.substr(0, n));
  }
  return std::nullopt;
}

// A sub a workspace package imports is in that package's stash, so `->`
// finds it there as one of its methods (HTML::FormFu::Processor's `use
// HTML::FormFu::ObjectUtil qw(form parent)` makes `$constraint->parent`,
// on a subclass, call ObjectUtil's `parent`). Read from the import facts of
// the file that declares the package: a name its `use` lists, or one a tag
// or default export of a workspace module brings.
std::optional<base::WireLocation> DefinitionRun::imported_method(const std::string& cls, std::string_view method) {
  return imported_method(cls, method, 0);
}

std::optional<base::WireLocation> DefinitionRun::imported_method(const std::string& cls, std::string_view method,
                                                                 int hops) {
  if (!services_.index || services_.is_cancelled() || cls == "UNIVERSAL") return std::nullopt;
  const auto declared = services_.index->definition_candidates(cls);
  if (declared.empty()) return std::nullopt;
  const std::string uri = declared.front().uri;
  const auto file = workspace::hash_uri_to_file_id(uri);
  const std::size_t from = declared.front().range.start.byte;
  std::optional<std::string> source;
  services_.index->semantic_facts().with_shard_and_imports(
      base::uri_key(uri), [&](const auto&, const workspace::facts::ImportExportIndex& imports) {
        if (!imports.has_imports_of(file)) return;
        // `&hashify` in a list names the sub `hashify`
        const auto holds = [&](const std::vector<std::string>& names) {
          return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
            if (n.starts_with('&')) n.remove_prefix(1);
            return n == method;
          });
        };
        for (const auto& entry : imports.imports_of(file)) {
          // an import above the package statement is another package's
          if (entry.active_from && *entry.active_from < from) continue;
          const auto* set = imports.export_set(entry.module);
          bool brings = false;
          using Kind = workspace::facts::ImportKind;
          if (entry.import_kind == Kind::UseExplicit || entry.import_kind == Kind::RequireImport)
            brings = holds(entry.symbols.names);
          if (!brings && set && (entry.import_kind == Kind::UseExplicit || entry.import_kind == Kind::UseTags))
            for (const auto& tag : entry.symbols.tags)
              for (const auto& [name, members] : set->tags)
                if (name == tag && holds(members)) brings = true;
          if (!brings && set && entry.import_kind == Kind::UseDefault) brings = holds(set->default_exports);
          if (brings) {
            source = entry.module;
            return;
          }
        }
      });
  if (!source && hops == 0)
    if (const auto lines = indexed_lines(services_.index, uri))
      if (const auto held = glob_of_imported(lines->text(), from, method))
        if (!index_definition(cls + "::" + *held)) return imported_method(cls, *held, hops + 1);
  if (!source || *source == cls) return std::nullopt;
  const std::string name(method);
  if (auto loc = index_definition(*source + "::" + name)) return loc;
  auto module = module_file_start(*source);
  if (!module) return std::nullopt;
  place_in_module_file(*module, *source, name);
  return module;
}

std::optional<base::WireLocation> DefinitionRun::resolve_method(const std::string& cls, std::string_view method,
                                                                bool super) {
  static const semantic::model::ModelsByName no_classes;
  // The owner's location is found while the owner is chosen, once.
  std::optional<base::WireLocation> found;
  const auto owner = receivers::find_method_owner(
      cls, method, super, doc_.tree ? classes() : no_classes, [this](std::string_view c) { return outside_relations(c); },
      [&](const std::string& package, std::string_view name) {
        if (services_.is_cancelled()) return false;
        found = method_in(package, name);
        return found.has_value();
      },
      services_.cancel);
  if (services_.is_cancelled()) return std::nullopt;
  if (!owner && !super && services_.installed) {
    // A class whose installed file loads compiled code: a method no Perl
    // text declares is one of its XS subs, declared by its `package` line.
    // The workspace's own module file of the class, when it loads none,
    // says so without the installed one being parsed.
    bool may_load_xs = true;
    if (const auto& own = workspace_module_file(cls))
      if (const auto lines = indexed_lines(services_.index, *own))
        may_load_xs = workspace::installed::loads_compiled_code(lines->text());
    if (const auto cls_file = may_load_xs ? services_.installed->find(cls) : std::nullopt;
        cls_file && cls_file->file->loads_xs && cls_file->package->declaration)
      return base::WireLocation{cls_file->file->uri, *cls_file->package->declaration};
  }
  if (!owner) return std::nullopt;
  return found;
}

std::optional<std::string> DefinitionRun::module_exports(std::string_view module) {
  if (!services_.resolve_module_uri) return std::nullopt;
  const auto uri = services_.resolve_module_uri(module, offset_);
  if (!uri || uri->empty()) return std::nullopt;
  return module_export_statements(services_.index, *uri, services_.exports);
}

std::optional<base::WireLocation> DefinitionRun::module_file_start(std::string_view module) {
  if (!services_.resolve_module_uri) return std::nullopt;
  auto uri = services_.resolve_module_uri(module, offset_);
  if (!uri || uri->empty()) return std::nullopt;
  return base::WireLocation{std::move(*uri), {}};
}

std::optional<DefinitionAnswer> DefinitionRun::early_target() {
  if (auto module = recognise_xs_bootstrap(window_.text, window_.cursor, current_package()))
    if (auto loc = xs_source(*module)) return DefinitionAnswer{{std::move(*loc)}, DefinitionSource::XsBootstrap};
  if (auto module = perl::extract_module_reference_extended(window_.text, window_.cursor)) {
    DefinitionAnswer answer;
    if (auto loc = module_file_start(*module)) {
      answer.locations.push_back(std::move(*loc));
      answer.source = DefinitionSource::ModuleFile;
    } else if (is_core_perl_module(*module)) {
      answer.core_module_without_file = *module;
    }
    return answer; // a module line never falls through to the chain
  }
  if (const auto arrow = first_match_at(WindowPattern::PackageArrow, window_.text, window_.cursor, 1))
    if (names_a_class(window_.text, arrow->group1->start))
      if (auto loc = module_file_start(arrow->group1->in(window_.text)))
        return DefinitionAnswer{{std::move(*loc)}, DefinitionSource::ModuleFile};
  return std::nullopt;
}

// The module's `.xs` source: beside its module file, else at the root.
std::optional<base::WireLocation> DefinitionRun::xs_source(const std::string& module) {
  const std::size_t sep = module.rfind("::");
  const std::string last = (sep == std::string::npos ? module : module.substr(sep + 2)) + ".xs";
  std::error_code ec;
  if (const auto file = module_file_start(module))
    if (const auto path = base::uri_to_fs_path(file->uri); path && path->has_parent_path())
      if (std::filesystem::is_regular_file(path->parent_path() / last, ec))
        return xs_bootstrap_location(path->parent_path() / last, module);
  if (!services_.workspace_root.empty() && std::filesystem::is_regular_file(services_.workspace_root / last, ec))
    return xs_bootstrap_location(services_.workspace_root / last, module);
  return std::nullopt;
}

std::optional<base::WireLocation> DefinitionRun::goto_label() {
  for (const PatternMatch& m : match_all(WindowPattern::GotoLabel, window_.text)) {
    if (!m.group1 || !m.group1->holds(window_.cursor)) continue;
    const std::string_view label = m.group1->in(window_.text);
    for (const PatternMatch& d : match_all(WindowPattern::LabelDeclaration, doc_.text))
      if (d.group1 && d.group1->in(doc_.text) == label) return here(d.group1->start, d.group1->end);
  }
  return std::nullopt;
}

std::optional<base::WireLocation> DefinitionRun::super_call() {
  for (const PatternMatch& m : match_all(WindowPattern::SuperMethod, window_.text)) {
    if (!m.group1 || !m.group1->holds(window_.cursor)) continue;
    // SUPER is the parents of the package the call is compiled in.
    if (auto loc = resolve_method(current_package(), m.group1->in(window_.text), true)) return loc;
  }
  return std::nullopt;
}

std::optional<base::WireLocation> DefinitionRun::qualified_name() {
  const auto m = first_match_at(WindowPattern::QualifiedName, window_.text, window_.cursor, 1);
  if (!m) return std::nullopt;
  const std::string_view name = m->group1->in(window_.text);
  if (name.find("::") == std::string_view::npos) return std::nullopt;
  // A package variable (`$Foo::x`) is the symbol key's business; a code
  // reference or call (`\&Foo::bar`, `&Foo::bar`) is the sub's.
  if (m->group1->start > 0 && nav_is_sigil(window_.text[m->group1->start - 1]) &&
      window_.text[m->group1->start - 1] != '&')
    return std::nullopt;
  // `Foo::Bar->m` with the cursor on the class is a package, not a sub.
  const std::string_view after = std::string_view(window_.text).substr(m->group1->end);
  if (after.find_first_not_of(" \t") != std::string_view::npos &&
      after.substr(after.find_first_not_of(" \t")).starts_with("->"))
    return std::nullopt;
  std::string qualified(name);
  if (qualified.starts_with("main::") || qualified.starts_with("::")) {
    // `main::name` and `::name` are the package-less file's `name` too.
    const std::string bare(last_name_part(qualified));
    if (auto loc = same_file_sub("main::" + bare)) return loc;
    if (auto loc = index_definition("main::" + bare)) return loc;
  }
  if (auto loc = same_file_sub(qualified)) return loc;
  if (auto loc = index_definition(qualified)) return loc;
  // `File::Basename::dirname(...)`: perl calls the sub of that package, in
  // the file perl loads for it, never a same-named sub of this one.
  const std::size_t sep = qualified.rfind("::");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  const std::string package = qualified.substr(0, sep);
  if (package == current_package()) return std::nullopt;
  auto file = module_file_start(package);
  if (!file) return std::nullopt;
  place_in_module_file(*file, package, qualified.substr(sep + 2));
  return file;
}

std::optional<base::WireLocation> DefinitionRun::class_method(bool& on_method) {
  const auto m = first_match_at(WindowPattern::ArrowMethod, window_.text, window_.cursor, 2);
  if (!m) return std::nullopt;
  if (!names_a_class(window_.text, m->group1->start)) {
    // `$x->foo->bar` on `bar`: a method of a call's result, whose class is
    // not known here; never a same-named sub found some other way.
    if (window_.cursor >= m->group2->start) on_method = true;
    return std::nullopt;
  }
  on_method = true;
  const std::string cls(m->group1->in(window_.text));
  if (cls == "SUPER" || cls.ends_with("::SUPER")) return std::nullopt;
  return resolve_method(cls, m->group2->in(window_.text), false);
}

std::optional<base::WireLocation> DefinitionRun::variable_method(bool& on_method) {
  const auto m = first_match_at(WindowPattern::VarMethod, window_.text, window_.cursor, 2);
  if (!m) return std::nullopt;
  on_method = true;
  const std::string_view method = m->group2->in(window_.text);
  if (doc_.tree)
    if (const auto call = receivers::method_call_at(doc_.text, offset_); call && !call->is_super()) {
      const auto receiver =
          receivers::resolve_call_receiver(*call, doc_.text, current_package(), services_.types_of_receivers());
      if (receiver.outcome == receivers::ReceiverResolution::Outcome::Resolved)
        return resolve_method(receiver.package, call->bare_method(), false);
    }
  const std::string_view var = m->group1->in(window_.text);
  if ((var == "self" || var == "this" || var == "class") && doc_.tree)
    return resolve_method(current_package(), method, false);
  if (is_universal_method(method)) return method_in("UNIVERSAL", method);
  return std::nullopt;
}

// `foo()->bar`, `$h->{k}->bar`, `$a[0]->bar`: a method of whatever the
// bracket yields. Its class is not known here, so nothing answers, and no
// same-named sub found some other way either.
std::optional<base::WireLocation> DefinitionRun::bracket_method(bool& on_method) {
  if (on_method || !doc_.tree) return std::nullopt;
  const auto call = receivers::method_call_at(doc_.text, offset_);
  if (!call || !call->receiver.empty() || call->is_super() || offset_ < call->method_start) return std::nullopt;
  on_method = true;
  // The receiver ladder names no class for a receiver ending in a bracket
  // (`resolve_call_receiver` reads no text before the arrow then), whatever
  // the file's types: asking it would infer the whole file for nothing.
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> DefinitionRun::last_sub_definition(std::size_t start, std::size_t end,
                                                                     std::string_view name) const {
  // Only a plain `sub NAME` at a line's start.
  const std::size_t newline = doc_.text.rfind('\n', start == 0 ? 0 : start - 1);
  const std::size_t line = start == 0 || newline == std::string_view::npos ? 0 : newline + 1;
  std::string_view head = doc_.text.substr(line, start - line);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  if (head != "sub") return {start, end};
  const PackageLines packages(doc_.text);
  const std::string_view package = packages.package_before(start);
  std::pair<std::size_t, std::size_t> last{start, end};
  for (std::size_t from = end; from < doc_.text.size();) {
    const auto next = find_subroutine_definition(doc_.text.substr(from), name);
    if (!next) break;
    const std::size_t s = from + next->first, e = from + next->second;
    // `sub Other::NAME` names another package's sub.
    const bool qualified = s > 0 && doc_.text[s - 1] == ':';
    if (!qualified && packages.package_before(s) == package) last = {s, e};
    from = e;
  }
  return last;
}

std::vector<base::WireLocation> DefinitionRun::declaration() {
  std::vector<base::WireLocation> out;
  if (!doc_.tree) return out;
  // The provider wants shared ownership; the caller keeps the tree alive.
  const std::shared_ptr<const parser::Node> tree(std::shared_ptr<const parser::Node>(), doc_.tree);
  const semantic::DeclarationProvider provider(tree, std::string(doc_.text), doc_.uri, 0);
  const auto links = provider.find_declaration(offset_, 0);
  if (!links) return out;
  for (const auto& link : *links) {
    const auto& sel = link.target_selection_range;
    if (sel.end > doc_.text.size() || sel.start > sel.end) continue;
    std::string_view name = doc_.text.substr(sel.start, sel.end - sel.start);
    if (!names_cursor_word(name)) continue;
    // `sub ::top`: the sub's name is the word after the `::`.
    const std::size_t skip = name.starts_with("::") ? 2 : 0;
    name.remove_prefix(skip);
    const auto [start, end] = last_sub_definition(sel.start + skip, sel.end, name);
    out.push_back(here(start, end));
  }
  return out;
}

std::optional<base::WireLocation> DefinitionRun::symbol_key(DefinitionSource& source) {
  if (!doc_.tree) return std::nullopt;
  const std::string pkg = current_package();
  const auto key = semantic::symbol_at_cursor_with_source(*doc_.tree, offset_, pkg, doc_.text, &imports());
  if (!key || !names_cursor_word(*key->name)) return std::nullopt;
  if (key->kind == semantic::SymKind::Pack) return index_definition(*key->pkg, true);
  // `$self->$method(...)` calls whatever `$method` holds at run time: the
  // word is the variable's, and no loaded module need be read for it.
  if (key->kind == semantic::SymKind::Sub && !may_name_sub(*key->name)) return std::nullopt;
  if (key->kind == semantic::SymKind::Var) {
    // `$Foo::x` keys the name as written, in the package in effect.
    std::string home = *key->pkg, bare = *key->name;
    if (const std::size_t sep = bare.rfind("::"); sep != std::string::npos) {
      home = sep == 0 ? "main" : bare.substr(0, sep);
      bare = bare.substr(sep + 2);
    }
    if (!services_.index || home == pkg) return std::nullopt;
    // The index lists an `our` under its qualified name without the sigil,
    // the kind telling `$x` from `@x` and `%x`: the declaration the
    // references of `$Pkg::x` hold.
    char sigil = key->sigil.value_or('$');
    // `$Foo::x{k}` and `$Foo::x[0]` are elements of `%Foo::x` and `@Foo::x`.
    if (sigil == '$') {
      std::size_t end = offset_ < doc_.text.size() && doc_.text[offset_] == '$' ? offset_ + 1 : offset_;
      while (end < doc_.text.size() && (std::isalnum(static_cast<unsigned char>(doc_.text[end])) ||
                                        doc_.text[end] == '_' || doc_.text[end] == ':'))
        ++end;
      while (end < doc_.text.size() && (doc_.text[end] == ' ' || doc_.text[end] == '\t')) ++end;
      if (end < doc_.text.size() && doc_.text[end] == '{') sigil = '%';
      else if (end < doc_.text.size() && doc_.text[end] == '[') sigil = '@';
    }
    const auto kind = semantic::to_byte(sigil == '@'   ? semantic::SymbolKind::ArrayVariable
                                        : sigil == '%' ? semantic::SymbolKind::HashVariable
                                                       : semantic::SymbolKind::ScalarVariable);
    for (const auto& c : services_.index->definition_candidates(home + "::" + bare))
      if (c.kind == kind)
        if (auto wire = checked(workspace::to_lsp_location(workspace::Location{c.uri, c.range}))) return wire;
    return std::nullopt;
  }
  source = DefinitionSource::SymbolKey;
  std::string from = *key->pkg;
  // `use subs 'close'` declares the package's own sub.
  if (from == "subs") from = pkg;
  if (from == pkg) {
    // A sub of the package this file declares under a qualified name
    // (`sub main::top`, `sub ::top`), which the tree's lookup by the bare
    // name misses.
    if (key->kind == semantic::SymKind::Sub && key->name->find("::") == std::string::npos)
      if (auto loc = same_file_sub(*key->pkg + "::" + *key->name)) return loc;
    // A bare call the file does not define: from a module loaded without a
    // list that exports it by default (`use Carp; croak ...`), before a
    // same-named sub of the package in another file.
    auto exporter = default_export_source(doc_.text, *key->name, [&](std::string_view module) {
      return module_exports(module);
    });
    if (!exporter) return index_definition(*key->pkg + "::" + *key->name);
    from = std::move(*exporter);
  }
  if (auto loc = index_definition(from + "::" + *key->name)) return loc;
  if (from == pkg || from == "main") return std::nullopt;
  // Imported from a module the index does not define it in: its `sub` in
  // the file the document would load, else (XS) that file's start.
  auto file = module_file_start(from);
  if (!file) return std::nullopt;
  source = DefinitionSource::ImportedSub;
  place_in_module_file(*file, from, *key->name);
  return file;
}

void DefinitionRun::place_in_module_file(base::WireLocation& file, const std::string& package, const std::string& name) {
  // The file's own reading: the definition perl keeps (the last `sub` of
  // that name, never a forward declaration before it), glob bindings too.
  // A glob alias may land in the file of the sub it holds.
  if (services_.installed && !services_.is_cancelled())
    if (const auto cls = services_.installed->find(package); cls && cls->file->uri == file.uri)
      if (auto loc = services_.installed->method_location(package, name)) {
        file = std::move(*loc);
        return;
      }
  // The index's text and lines where it holds them (no copy of a large
  // module per request), else the file read.
  std::shared_ptr<const base::LineIndex> lines =
      services_.index ? services_.index->document_store().lines_by_key(base::uri_key(file.uri)) : nullptr;
  if (!lines) {
    auto read = workspace_document_text(services_.index, file.uri);
    if (!read) return;
    lines = std::make_shared<const base::LineIndex>(std::move(*read));
  }
  const std::string_view text = lines->text();
  // A sub with no Perl definition (XS, as List::Util's `max`) is placed on
  // the `package` statement of the module that provides it; a `sub` of that
  // name in another package of the file (Encode.pm's Encode::UTF_EBCDIC
  // `decode`, where Encode's own is XS) is not it.
  std::optional<std::pair<std::size_t, std::size_t>> span;
  for (std::size_t from = 0; !span && from < text.size();) {
    const auto found = find_subroutine_definition(text.substr(from), name);
    if (!found) break;
    const std::size_t start = from + found->first, end = from + found->second;
    const std::string own = package + "::";
    const bool qualified = start > 0 && text[start - 1] == ':';
    if (qualified ? start >= own.size() && text.substr(start - own.size(), own.size()) == own
                  : package_before(text, start) == package)
      span = std::pair{start, end};
    from = end;
  }
  if (!span && place_computed_import(file, text, name)) return;
  if (!span) span = workspace::installed::find_package_declaration(text, package);
  if (!span) return;
  const auto s = lines->offset_to_position(span->first);
  const auto e = lines->offset_to_position(span->second);
  file.range = base::WireRange{{s.line, s.column}, {e.line, e.column}};
}

// A function the module imports from a class it computes as it loads
// (JSON::MaybeXS's `$JSON_Class->import(qw(decode_json ...))`, Ref::Util's
// glob aliases): perl's sub is that class's, the first of the names the
// document can load.
bool DefinitionRun::place_computed_import(base::WireLocation& file, std::string_view text, const std::string& name) {
  if (import_hops_ >= 2 || services_.is_cancelled()) return false;
  if (text.find("->import") == std::string_view::npos && text.find("\\&{\"") == std::string_view::npos &&
      text.find("build_loader_sub") == std::string_view::npos)
    return false;
  const auto parsed = parser::parse(text);
  if (parsed.fatal) return false;
  for (const std::string& source : semantic::classes::computed_import_sources(parsed.tree, name)) {
    auto from = module_file_start(source);
    if (!from) continue;
    ++import_hops_;
    place_in_module_file(*from, source, name);
    --import_hops_;
    file = std::move(*from);
    return true;
  }
  return false;
}

std::optional<base::WireLocation> DefinitionRun::semantic_model() {
  if (!doc_.tree) return std::nullopt;
  const semantic::Symbol* s = semantic::model::SemanticAnalyzer::find_definition_in(table(), offset_);
  if (!s || !names_cursor_word(s->name)) return std::nullopt;
  return name_in(s->location.start, s->location.end, s->name);
}

// The index's semantic facts for the sub at the cursor: only one
// high-confidence candidate taken straight from the source (its qualified
// name or the same package) or proven by the import facts (an explicit
// import, a default export) answers, its anchor placed; anything else
// leaves the answer to the later rows. The candidates are copied out under
// the facts' locks and their anchors placed after the locks are released.
std::optional<base::WireLocation>
DefinitionRun::live_fact(std::optional<definition_shadow::DefinitionCutoverDecision>& cutover) {
  if (!services_.index || !doc_.tree || offset_ > 0xFFFFFFFFu) return std::nullopt;
  const std::string pkg = current_package();
  const auto key = semantic::symbol_at_cursor_with_source(*doc_.tree, offset_, pkg, doc_.text, &imports());
  if (!key || key->kind != semantic::SymKind::Sub || !may_name_sub(*key->name) || !names_cursor_word(*key->name))
    return std::nullopt;
  const auto stored = services_.index->document_store().get(doc_.uri);
  if (!stored) return std::nullopt; // no facts of this document
  std::string query =
      semantic_definition_query_symbol(*key, pkg, imports().source_of(*key->name));
  workspace::queries::DefinitionQueryContext context;
  const workspace::facts::FileId own_file = workspace::hash_uri_to_file_id(stored->uri);
  context.position = std::pair{static_cast<std::uint32_t>(offset_), own_file};
  auto candidates = services_.index->with_semantic_queries_for_uri(
      doc_.uri, [&](const workspace::queries::WorkspaceSemanticQueries& q) {
        // A call never names a variable: `my $hashify = hashify(1)` calls the
        // sub, whatever variable of the package shares its name.
        const auto no_variables = [](std::vector<workspace::facts::DefinitionCandidate> all) {
          std::erase_if(all, [](const workspace::facts::DefinitionCandidate& c) {
            return c.kind == workspace::facts::EntityKind::Variable;
          });
          return all;
        };
        const auto subs_named = [&](std::string_view name) { return no_variables(q.definitions(name, context)); };
        auto found = subs_named(query);
        // A package-less file's subs are `main::name` to perl but carry
        // their bare name in the facts.
        if (found.empty() && query.starts_with("main::")) {
          query.erase(0, 6);
          found = subs_named(query);
        }
        // A bare call the package does not define may come in through a
        // tag or a default export of a workspace module: the import facts
        // answer for the bare name (its imports alone: every sub of a
        // common bare name ranked cost more than the rest of the request).
        if (found.empty() && key->name->find("::") == std::string::npos && query == pkg + "::" + *key->name) {
          auto imported = no_variables(q.imported_definitions(*key->name, context));
          if (!imported.empty()) found = std::move(imported);
        }
        return found;
      });
  // The index's answer from its global definition list (no scan of every
  // file's symbols when the name has none).
  std::optional<std::string> legacy;
  if (const auto listed = services_.index->definition_candidates(query); !listed.empty())
    legacy = definition_shadow::legacy_identity(listed.front().uri, listed.front().range.start.line,
                                                listed.front().range.start.column);
  // An anchor is looked up in this file, then in the files the index
  // defines the candidate's name in: never a search of every file's anchors.
  std::unordered_map<workspace::facts::AnchorId, std::optional<base::WireLocation>> placed;
  const auto place = [&](const workspace::facts::DefinitionCandidate& c) -> const std::optional<base::WireLocation>& {
    if (const auto it = placed.find(c.anchor); it != placed.end()) return it->second;
    auto found = services_.index->semantic_anchor_wire_location_for_file(own_file, c.anchor);
    if (!found)
      for (const auto& d : services_.index->definition_candidates(c.name)) {
        if (const auto defining = services_.index->document_store().get(d.uri))
          found = services_.index->semantic_anchor_wire_location_for_file(
              workspace::hash_uri_to_file_id(defining->uri), c.anchor);
        if (found) break;
      }
    if (found && found->uri.empty()) found.reset();
    return placed.emplace(c.anchor, std::move(found)).first->second;
  };
  cutover = definition_shadow::goto_definition_live_exact_or_imported(
      candidates, legacy, query, [&](const workspace::facts::DefinitionCandidate& c) { return place(c).has_value(); });
  if (!cutover->result.live) return std::nullopt;
  auto live = place(*cutover->result.live);
  if (!live) return std::nullopt;
  // This document's answers carry its URI as the client sent it.
  if (base::uri_key(live->uri) == base::uri_key(doc_.uri)) live->uri = doc_.uri;
  // A sub its file also installs at run time (Mojo::JSON monkey-patches its
  // encoders when Cpanel::JSON::XS loads): perl may call either, so the
  // answer holds both, as the index's reading of the file gives them.
  if (auto both = index_definition(cutover->result.live->name))
    if (also_.size() > 1 && std::any_of(also_.begin(), also_.end(), [&](const base::WireLocation& l) {
          return base::uri_key(l.uri) == base::uri_key(live->uri) && l.range == live->range;
        }))
      return both;
  also_.clear();
  return live;
}

DefinitionAnswer DefinitionRun::run() {
  if (services_.is_cancelled()) return {};
  if (auto early = early_target()) return std::move(*early);
  // Nothing to find, decided from the text before any step reads the
  // file's symbols: a word in a comment, POD or the data section names
  // nothing perl compiles, and a capture variable has no declaration.
  if (on_capture_variable() || in_quiet_text(doc_.text, doc_.tree, offset_)) return {};
  // A sub installed at run time answers with the compiled one it replaces.
  const auto one = [this](std::optional<base::WireLocation> loc, DefinitionSource source) {
    if (!also_.empty() && also_.front() == *loc) return DefinitionAnswer{std::move(also_), source};
    return DefinitionAnswer{{std::move(*loc)}, source};
  };
  if (auto loc = goto_label()) return one(std::move(loc), DefinitionSource::GotoLabel);
  if (auto loc = resolve_mason_definition(doc_.uri, doc_.text, offset_)) return one(std::move(loc), DefinitionSource::Mason);
  const bool fresh = !services_.index_stale;
  if (fresh && doc_.tree && services_.index)
    if (auto loc = resolve_mojolicious_route_definition(*services_.index, current_package(), window_.text, window_.cursor))
      return one(std::move(loc), DefinitionSource::MojoliciousRoute);
  if (fresh) {
    if (auto loc = super_call()) return one(std::move(loc), DefinitionSource::SuperMethod);
    if (auto loc = qualified_name()) return one(std::move(loc), DefinitionSource::QualifiedName);
    bool on_method = false;
    if (auto loc = class_method(on_method)) return one(std::move(loc), DefinitionSource::ClassMethod);
    if (auto loc = variable_method(on_method)) return one(std::move(loc), DefinitionSource::VariableMethod);
    if (auto loc = bracket_method(on_method)) return one(std::move(loc), DefinitionSource::VariableMethod);
    // A method name never falls back to a same-named sub of another class.
    if (on_method) return {};
  }
  if (!doc_.tree || services_.is_cancelled()) return {};
  // `close FH` is perl's own close even where the package defines `sub
  // close`: no sub answers for it.
  if (BuiltinCalls(doc_.text, *doc_.tree, [this](std::string_view module) { return module_exports(module); })
          .calls_builtin_at(offset_))
    return {};
  std::optional<definition_shadow::DefinitionCutoverDecision> cutover;
  if (fresh)
    if (auto loc = live_fact(cutover)) {
      auto answer = one(std::move(loc), DefinitionSource::LiveFact);
      answer.cutover = std::move(cutover);
      return answer;
    }
  if (auto links = declaration(); !links.empty())
    return DefinitionAnswer{std::move(links), DefinitionSource::Declaration, std::nullopt, std::move(cutover)};
  const auto with_cutover = [&](DefinitionAnswer answer) {
    answer.cutover = std::move(cutover);
    return answer;
  };
  if (fresh) {
    DefinitionSource source = DefinitionSource::None;
    if (auto loc = symbol_key(source)) return with_cutover(one(std::move(loc), source));
  }
  if (auto loc = semantic_model()) return with_cutover(one(std::move(loc), DefinitionSource::SemanticModel));
  return with_cutover({});
}

} // namespace

DefinitionAnswer find_definition_locations(const NavigationDocument& document, std::size_t offset,
                                           const NavigationServices& services) {
  return DefinitionRun(document, offset, services).run();
}

std::string semantic_definition_query_symbol(const semantic::SymbolKey& key, std::string_view current_package,
                                             const std::optional<std::string>& import_source) {
  const std::string& name = *key.name;
  const std::string& pkg = *key.pkg;
  const bool qualified = name.find("::") != std::string::npos;
  if (key.kind == semantic::SymKind::Sub && !key.sigil && !qualified && pkg != current_package && import_source &&
      *import_source == pkg)
    return name;
  if (key.kind == semantic::SymKind::Pack || pkg.empty() || qualified) return name;
  return pkg + "::" + name;
}

std::optional<std::pair<std::size_t, std::size_t>> find_subroutine_definition(std::string_view text,
                                                                              std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t at = text.find("sub"); at != std::string_view::npos; at = text.find("sub", at + 3)) {
    if (at > 0 && (is_word(text[at - 1]) || text[at - 1] == ':' || text[at - 1] == '$')) continue;
    std::size_t p = at + 3;
    if (p >= text.size() || (text[p] != ' ' && text[p] != '\t')) continue;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    std::size_t end = p;
    while (end < text.size() && (is_word(text[end]) || text[end] == ':')) ++end;
    const std::string_view declared = text.substr(p, end - p);
    if (last_name_part(declared) != name) continue;
    // The line must begin with the `sub` (not a comment or a string before it).
    const std::size_t line_start = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
    if (text.substr(line_start, at - line_start).find_first_not_of(" \t") != std::string_view::npos) continue;
    const std::size_t name_start = end - name.size();
    return std::pair{name_start, end};
  }
  return std::nullopt;
}

std::optional<std::string> workspace_document_text(const workspace::WorkspaceIndex* index, std::string_view uri) {
  if (index)
    if (auto text = index->document_store().get_text(uri)) return text;
  const auto path = local_file_path(uri);
  if (!path) return std::nullopt;
  // Regular files only, bounded: the path may name a FIFO or a device.
  auto text = base::read_regular_file(*path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

} // namespace vandrel::ide::navigation
