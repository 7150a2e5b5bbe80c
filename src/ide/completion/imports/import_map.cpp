/*
 * Gathers what a document imports by walking its syntax tree. `collect` sends the statements of a
 * program or block to `im_statement_list`, which pairs `require` and loader calls with `->import`
 * calls and then hands each statement back to `collect`, where `use` lines are read and nested
 * blocks entered. Both routes read argument text through `collect_import_symbols`, which adds
 * names to a set and returns flags; the caller merges the flags and decides whether that set
 * reaches the map. `used_modules::walk` is a separate walk that records module names and ignores
 * import lists.
 */
#include "ide/completion/imports/import_map.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"
#include "parser/syntax/node.hpp"
#include "perl/modules/module_export_tags.hpp"

namespace vandrel::ide::completion::import_map {

namespace {

namespace k = parser::kinds;
using Names = std::set<std::string, std::less<>>;

// The inner expression pointer is passed on unchecked, so the result can be null and callers must
// test it.
const parser::Node* im_through_statement(const parser::Node& statement) {
  if (const auto* es = statement.kind.get_if<k::ExpressionStatement>()) return es->expression.get();
  return &statement;
}

std::string_view im_unquote(std::string_view s) { return base::trim(base::trim(base::trim(s, '\''), '"'), base::unicode_white_space); }

// Turns the argument of a string `require` into a module name: `'Foo/Bar.pm'` loses its quotes,
// then `.pm`, and its slash becomes `::`, giving `Foo::Bar`. A name without slashes or suffix
// comes through unchanged.
std::string im_require_module(std::string_view text) {
  std::string_view s = im_unquote(text);
  while (s.size() >= 3 && s.substr(s.size() - 3) == ".pm") s.remove_suffix(3);
  std::string result;
  for (char c : s) {
    if (c == '/') result += "::";
    else result += c;
  }
  return result;
}

// Splits `text` on Unicode white space and adds each word to `names`, expanding a known `:tag`
// into its members. `found` is only passed through to the result. An unknown tag sets `unresolved`
// but reading goes on, so `names` may already hold part of the list and the caller has to discard
// it.
ImportFlags im_collect_words(std::string_view module, std::string_view text, Names& names, bool found) {
  ImportFlags flags{found, false};
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size()) {
      const auto ch = base::decode_utf8(text, i);
      if (ch.len == 0 || !lexer::is_unicode_whitespace(ch.cp)) break;
      i += ch.len;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      const auto ch = base::decode_utf8(text, i);
      if (ch.len == 0 || lexer::is_unicode_whitespace(ch.cp)) break;
      i += ch.len;
    }
    // No progress means the end of the text or a byte that decodes to length 0; without this stop
    // the outer loop would spin forever.
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    if (word[0] == ':') {
      if (auto tag = perl::resolve_known_export_tag(module, word)) {
        for (std::string_view name : *tag) names.emplace(name);
      } else {
        flags.unresolved = true;
      }
    } else {
      names.emplace(word);
    }
  }
  return flags;
}

// Both flags are sticky: one argument with an unknown tag marks the whole argument list
// unresolved.
ImportFlags im_or(ImportFlags a, ImportFlags b) { return {a.found || b.found, a.unresolved || b.unresolved}; }

// Array literals are read recursively, so nested lists flatten into one set. Node kinds other than
// these three, such as a variable, add nothing and set no flag.
ImportFlags im_collect_node(std::string_view module, const parser::Node& arg, Names& names) {
  if (const auto* id = arg.kind.get_if<k::Identifier>()) return collect_import_symbols(module, id->name, names);
  if (const auto* str = arg.kind.get_if<k::String>())
    return collect_import_symbols(module, base::trim(base::trim(str->value, '\''), '"'), names);
  if (const auto* list = arg.kind.get_if<k::ArrayLiteral>()) {
    ImportFlags flags;
    for (const auto& element : list->elements) flags = im_or(flags, im_collect_node(module, element, names));
    return flags;
  }
  return {};
}

// Works in passes over the same list: direct `require` calls, loader calls assigned to a variable,
// `->import` calls, then recursion. The import pass needs `required` and `module_vars` complete,
// and because they are filled first, the textual order of `require` and `import` does not matter.
void im_statement_list(const parser::kinds::NodeList& statements, ImportMap& map) {
  std::vector<std::string> required;
  std::map<std::string, std::string, std::less<>> module_vars;
  auto add_required = [&](std::string name) {
    if (std::find(required.begin(), required.end(), name) == required.end()) required.push_back(std::move(name));
  };
  for (const auto& statement : statements) {
    const parser::Node* expr = im_through_statement(statement);
    if (!expr) continue;
    const auto* call = expr->kind.get_if<k::FunctionCall>();
    if (!call || call->name != "require" || call->args.empty()) continue;
    const parser::Node& first = call->args.front();
    if (const auto* id = first.kind.get_if<k::Identifier>()) add_required(id->name);
    else if (const auto* str = first.kind.get_if<k::String>()) add_required(im_require_module(str->value));
  }
  // Loader functions whose first argument names the module. In `my $m = use_module('Foo')` the
  // variable `$m` then stands for `Foo` in a later `$m->import(...)`.
  static constexpr std::string_view kLoaders[] = {"use_module", "require_module", "Module::Runtime::use_module",
                                                  "Module::Runtime::require_module"};
  for (const auto& statement : statements) {
    const parser::Node* expr = im_through_statement(statement);
    if (!expr) continue;
    const parser::Node* variable = nullptr;
    const parser::Node* value = nullptr;
    if (const auto* decl = expr->kind.get_if<k::VariableDeclaration>()) {
      if (decl->variable && decl->variable->kind.is<k::Variable>() && decl->initializer) {
        variable = decl->variable.get();
        value = decl->initializer.get();
      }
    } else if (const auto* assign = expr->kind.get_if<k::Assignment>()) {
      // Only plain `=` binds the variable to a module; a compound assignment such as `||=` is
      // passed over.
      if (assign->op == "=" && assign->lhs && assign->lhs->kind.is<k::Variable>() && assign->rhs) {
        variable = assign->lhs.get();
        value = assign->rhs.get();
      }
    }
    if (!variable || !value) continue;
    const auto* call = value->kind.get_if<k::FunctionCall>();
    if (!call || call->args.empty()) continue;
    if (std::find(std::begin(kLoaders), std::end(kLoaders), call->name) == std::end(kLoaders)) continue;
    const auto* str = call->args.front().kind.get_if<k::String>();
    if (!str) continue;
    const std::string module(im_unquote(str->value));
    if (module.empty()) continue;
    module_vars[variable->kind.get_if<k::Variable>()->name] = module;
    // The loader call counts as a `require` too, so both `$m->import(...)` and `Foo->import(...)`
    // pass the check in the next pass.
    add_required(module);
  }
  for (const auto& statement : statements) {
    const parser::Node* expr = im_through_statement(statement);
    if (!expr) continue;
    const auto* call = expr->kind.get_if<k::MethodCall>();
    if (!call || call->method != "import" || call->args.empty() || !call->object) continue;
    std::string module;
    if (const auto* id = call->object->kind.get_if<k::Identifier>()) {
      module = id->name;
    } else if (const auto* var = call->object->kind.get_if<k::Variable>()) {
      auto it = module_vars.find(var->name);
      // A variable that no loader call in this list was assigned to has no known module, so its
      // import is left out.
      if (it == module_vars.end()) continue;
      module = it->second;
    } else {
      continue;
    }
    // An import counts only when the same statement list loads the module; a `require` in an
    // enclosing block is not consulted.
    if (std::find(required.begin(), required.end(), module) == required.end()) continue;
    // Names go into a local set first, so a call with an unknown tag leaves the map untouched
    // instead of adding a partial list.
    Names names;
    ImportFlags flags;
    for (const auto& arg : call->args) flags = im_or(flags, im_collect_node(module, arg, names));
    if (flags.found && !flags.unresolved) map[module].insert(names.begin(), names.end());
  }
  // This pass reads the `use` statements and enters nested blocks, each of which starts with its
  // own empty `required` and `module_vars`.
  for (const auto& statement : statements) collect(statement, map);
}

} // namespace

// Accepts the spellings an import argument can have: a `qw` list, a quoted string, a bracketed
// list or a bare word. `names` is only added to, never cleared, so one set can gather several
// arguments.
ImportFlags collect_import_symbols(std::string_view module, std::string_view text, Names& names) {
  text = base::trim(text, base::unicode_white_space);
  // Lone punctuation is list syntax, not a name, and reports neither flag.
  if (text.empty() || text == "=>" ||
      (text.size() == 1 && std::string_view("(),[]{}").find(text[0]) != std::string_view::npos))
    return {};
  if (text.front() == '[' && text.back() == ']' && text.size() >= 2) text = base::trim(text.substr(1, text.size() - 2), base::unicode_white_space);
  // For `qw(first sum)` the prefix, the opening and the closing delimiter are peeled off in turn,
  // leaving `first sum`, which is split into two names.
  if (text.size() >= 2 && text.substr(0, 2) == "qw") {
    while (text.substr(0, 2) == "qw") text.remove_prefix(2);
    while (!text.empty() && std::string_view("([{/<|!").find(text.front()) != std::string_view::npos)
      text.remove_prefix(1);
    while (!text.empty() && std::string_view(")]}/|!>").find(text.back()) != std::string_view::npos)
      text.remove_suffix(1);
    text = base::trim(text, base::unicode_white_space);
    // An empty `qw()` reports `found` as false, so it adds no names but is not treated as
    // unresolved either.
    return im_collect_words(module, text, names, !text.empty());
  }
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  if (text.empty()) return {};
  return im_collect_words(module, text, names, true);
}

void collect(const parser::Node& node, ImportMap& map) {
  if (const auto* program = node.kind.get_if<k::Program>()) {
    im_statement_list(program->statements, map);
    return;
  }
  if (const auto* block = node.kind.get_if<k::Block>()) {
    im_statement_list(block->statements, map);
    return;
  }
  const auto* use = node.kind.get_if<k::Use>();
  if (!use || use->module.empty() || use->module[0] < 'A' || use->module[0] > 'Z' || use->args.empty()) return;
  Names names;
  ImportFlags flags;
  for (const auto& arg : use->args) {
    // Options such as `-base` and version numbers such as `1.20` are not imported names.
    if (!arg.empty() && (arg[0] == '-' || (arg[0] >= '0' && arg[0] <= '9'))) continue;
    flags = im_or(flags, collect_import_symbols(use->module, arg, names));
  }
  if (flags.unresolved) return;
  // The key is created even when no names were found, so a module with `qw()` appears in the map
  // with an empty or unchanged set.
  auto& entry = map[use->module];
  if (flags.found) entry.insert(names.begin(), names.end());
}

namespace used_modules {

void walk(const parser::Node& node, UsedModules& modules) {
  if (const auto* program = node.kind.get_if<k::Program>()) {
    for (const auto& s : program->statements) walk(s, modules);
  } else if (const auto* block = node.kind.get_if<k::Block>()) {
    for (const auto& s : block->statements) walk(s, modules);
  } else if (const auto* package = node.kind.get_if<k::Package>()) {
    if (package->block) walk(*package->block, modules);
  } else if (const auto* use = node.kind.get_if<k::Use>()) {
    // Unlike in `collect`, the arguments do not matter, so a plain `use Foo;` is recorded as well.
    if (!use->module.empty() && use->module[0] >= 'A' && use->module[0] <= 'Z') modules.insert(use->module);
  }
}

} // namespace used_modules

} // namespace vandrel::ide::completion::import_map
