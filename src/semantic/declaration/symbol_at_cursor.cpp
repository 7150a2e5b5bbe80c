// The symbol under the cursor and the package in effect at an offset. Walks
// go through `Node::children`; receivers and import sources are searched
// per call, nothing is cached.
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/name_helpers.hpp"
#include "semantic/support/chars.hpp"

#include "parser/syntax/walk.hpp"
#include "perl/modules/module_export_tags.hpp"

#include <algorithm>
#include <unordered_map>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;

using chars::contains;

using chars::unquoted;

// Modules whose `use` arguments are not import lists.
bool is_pragma_like(std::string_view module) {
  return module == "if" || module == "mro" || module == "lib" || module == "base" || module == "vars" ||
         module == "utf8" || module == "parent" || module == "feature" || module == "constant" || module == "Exporter";
}

// Expects `text` to begin with `qw`: two characters are cut off unchecked, so callers test the
// length and prefix first. `qw(a b)` becomes `(a b)`, then `a b`, then the words `a` and `b`.
std::vector<std::string_view> qw_words(std::string_view text) {
  text.remove_prefix(2);
  return chars::split_words(base::trim_end(base::trim_start(text, "([{/<|!"), ")]}/|!>"));
}

bool matches_symbol(std::string_view module, std::string_view word, std::string_view symbol) {
  // Exporter takes `&name` for the sub `name`
  if (word.size() > 1 && word.front() == '&') word.remove_prefix(1);
  // A plain name is compared first. A word without a leading colon gets no further, because
  // `tag_imports_symbol` rejects it at once.
  return word == symbol || tag_imports_symbol(module, word, symbol);
}

bool use_args_import_symbol(std::string_view module, const std::vector<std::string>& args, std::string_view symbol) {
  for (const std::string& arg : args) {
    // The argument is tried as written before it is taken apart, so a bare word needs no
    // unquoting. After that it is read either as a `qw` list or as one quoted word, not both.
    if (matches_symbol(module, arg, symbol)) return true;
    if (arg.size() >= 2 && arg.starts_with("qw")) {
      for (std::string_view w : qw_words(arg))
        if (matches_symbol(module, w, symbol)) return true;
    } else if (matches_symbol(module, unquoted(arg), symbol)) {
      return true;
    }
  }
  return false;
}

// Counterpart of `use_args_import_symbol` for a run-time `import` call, whose arguments are tree
// nodes rather than strings. Kinds other than identifier, list and string, such as a variable,
// name nothing because their value is not known here.
bool arg_node_matches_symbol(std::string_view module, const Node& arg, std::string_view symbol) {
  if (const auto* id = arg.kind.get_if<Identifier>()) {
    if (id->name == symbol) return true;
    // A whole `qw` list can arrive as the name of one identifier, so it is split here. The length
    // test keeps the two-character cut in `qw_words` valid.
    if (id->name.size() >= 2 && id->name.starts_with("qw"))
      for (std::string_view w : qw_words(id->name))
        if (matches_symbol(module, w, symbol)) return true;
    return false;
  }
  // Recursion lets names in nested lists count as well.
  if (const auto* list = arg.kind.get_if<ArrayLiteral>())
    return std::any_of(list->elements.begin(), list->elements.end(),
                       [&](const Node& e) { return arg_node_matches_symbol(module, e, symbol); });
  if (const auto* s = arg.kind.get_if<String>()) {
    // Single quotes are stripped before double ones, and each loop checks for an empty view, so a
    // value made only of quotes ends empty instead of running past its end.
    std::string_view v = s->value;
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return matches_symbol(module, v, symbol);
  }
  return false;
}

// Turns the argument of `require` into a module name, so that it can be compared with the bareword
// in `Module->import`. Anything but a bareword or a string, such as a variable, gives nothing.
std::optional<std::string> module_from_require(const Node& arg) {
  if (const auto* id = arg.kind.get_if<Identifier>()) return id->name;
  if (const auto* s = arg.kind.get_if<String>()) {
    // A path is rewritten as a name: `"Foo/Bar.pm"` loses its quotes and suffix to become
    // `Foo/Bar`, then `Foo::Bar`.
    std::string_view v = unquoted(s->value);
    while (v.ends_with(".pm")) v.remove_suffix(3);
    std::string out(v);
    // The search resumes at the replaced position; the inserted `::` holds no slash, so each step
    // leaves one slash fewer and the loop ends.
    for (std::size_t at = out.find('/'); at != std::string::npos; at = out.find('/', at)) out.replace(at, 1, "::");
    return out;
  }
  return std::nullopt;
}


// Declared ahead because the two inference functions work together: a constructor's class is the
// class of the object that `new` is called on.
std::optional<std::string> infer_receiver_package(const Node& object,
                                                  const std::unordered_map<std::string, std::string>& receivers,
                                                  std::string_view current_package);

// Guesses the class of a value from the expression that makes it. `Foo->new` gives `Foo`,
// `$x->new` gives the class recorded for `$x`, and a qualified call such as `Foo::Bar::build()`
// gives `Foo::Bar`, the part before the last `::`. Other expressions give nothing.
std::optional<std::string> infer_constructor_package(const Node& expression,
                                                     const std::unordered_map<std::string, std::string>& receivers,
                                                     std::string_view current_package) {
  if (const auto* m = expression.kind.get_if<MethodCall>(); m && m->method == "new")
    return infer_receiver_package(*m->object, receivers, current_package);
  if (const auto* f = expression.kind.get_if<FunctionCall>())
    if (const std::size_t at = f->name.rfind("::"); at != std::string::npos) return f->name.substr(0, at);
  return std::nullopt;
}

std::optional<std::string> infer_receiver_package(const Node& object,
                                                  const std::unordered_map<std::string, std::string>& receivers,
                                                  std::string_view current_package) {
  if (const auto* v = object.kind.get_if<Variable>()) {
    // A recorded assignment comes before the naming conventions below, so after `$self = Foo->new`
    // the receiver `$self` means `Foo`, not the package in effect.
    if (const auto it = receivers.find(v->name); it != receivers.end()) return it->second;
    if (v->name == "self" || v->name == "this" || v->name == "class") return std::string(current_package);
    if (v->name.find("::") != std::string::npos) return v->name;
    // A variable whose name starts with an ASCII capital is taken as the class of that name. Other
    // unrecorded variables give nothing, and the caller chooses the fallback.
    if (!v->name.empty() && v->name.front() >= 'A' && v->name.front() <= 'Z') return v->name;
    return std::nullopt;
  }
  // `__PACKAGE__->name` calls on the package in effect.
  if (const auto* id = object.kind.get_if<Identifier>()) return id->name == "__PACKAGE__" ? std::string(current_package) : id->name;
  return std::nullopt;
}

// Each variable's class from the last constructor-like assignment before
// `offset`, anywhere in the file.
std::unordered_map<std::string, std::string> record_receivers(const Node& root, std::size_t offset,
                                                              std::string_view current_package) {
  std::unordered_map<std::string, std::string> receivers;
  parser::walk(root, [&](const Node& node) {
    // Nothing inside a node that starts after the offset can matter, so its whole subtree is
    // passed over.
    if (node.location.start > offset) return parser::Walk::Skip;
    // Only nodes finished by the offset are recorded, so an assignment still around the cursor
    // does not affect its own right side. The walk goes on into unfinished nodes, because an
    // enclosing block may hold earlier, finished assignments.
    if (node.location.end <= offset) {
      const Node* var = nullptr;
      const Node* value = nullptr;
      if (const auto* d = node.kind.get_if<VariableDeclaration>(); d && d->initializer) var = d->variable.get(), value = d->initializer.get();
      else if (const auto* a = node.kind.get_if<Assignment>()) var = a->lhs.get(), value = a->rhs.get();
      // The entry changes only when a class is inferred: after `$x = Foo->new; $x = 1;` the
      // variable still maps to `Foo`. Keys are names without sigils, and a later constructor
      // overwrites an earlier one.
      if (const auto* v = var ? var->kind.get_if<Variable>() : nullptr)
        if (auto package = infer_constructor_package(*value, receivers, current_package)) receivers[v->name] = std::move(*package);
    }
    return parser::Walk::Continue;
  });
  return receivers;
}

// Widens from `index` both ways over name bytes. Colons count, so `Foo::Bar` is one token. In `use
// Foo qw(bar)`, index 12 gives `bar`, while index 14, the closing parenthesis, gives nothing.
std::optional<std::string_view> token_at_offset_in_text(std::string_view text, std::size_t index) {
  const auto token_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
  };
  if (index >= text.size() || !token_byte(text[index])) return std::nullopt;
  std::size_t start = index, end = index;
  while (start > 0 && token_byte(text[start - 1])) --start;
  while (end < text.size() && token_byte(text[end])) ++end;
  return text.substr(start, end - start);
}

SymbolKey split_sub(std::string_view written, std::string_view current_package) {
  // `::top` is perl's `main::top`, `::Foo::top` its `Foo::top`.
  const std::string name = main_rooted_name(written);
  // The last `::` separates package from name: `Foo::Bar::baz` becomes package `Foo::Bar` and name
  // `baz`. The views point into the local `name`, which is fine because `SymbolKey` copies both
  // strings.
  if (const std::size_t at = name.rfind("::"); at != std::string::npos)
    return SymbolKey(std::string_view(name).substr(0, at), std::string_view(name).substr(at + 2), std::nullopt,
                     SymKind::Sub);
  return SymbolKey(current_package, name, std::nullopt, SymKind::Sub);
}

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them
// alone. In a character stored as C3 A9, the offset of C3 is a boundary and that of A9 is not. The
// end of the text counts as one; anything beyond does not.
bool on_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

} // namespace

namespace {

// Calls `visit(module, use_list, import_args)` for each import of the tree
// depth first (a block's run-time imports before the statements inside it)
// until it returns true.
template <class Visit>
void for_each_import_in_tree(const Node& root, Visit&& visit) {
  parser::walk(root, [&](const Node& at) {
    const Node* node = &at;
    const auto* statements = parser::statements_of(*node);
    if (statements) {
      // Both tables belong to one statement list: `modules` holds what it loads, and `held` maps a
      // variable to the module a loader call returned into it. A `require` in an outer block
      // therefore does not vouch for an `import` in an inner one.
      std::vector<std::string> modules;
      std::unordered_map<std::string, std::string> held;
      // The first pass collects the loads of the whole list before the second looks for `import`
      // calls, so their relative order in the list does not matter.
      for (const Node& statement : *statements) {
        const Node* e = &statement;
        if (const auto* es = e->kind.get_if<ExpressionStatement>()) e = es->expression.get();
        if (const auto* call = e->kind.get_if<FunctionCall>(); call && call->name == "require" && !call->args.empty()) {
          if (auto m = module_from_require(call->args.front())) modules.push_back(std::move(*m));
          continue;
        }
        const Node* lhs = nullptr;
        const Node* rhs = nullptr;
        // Only a plain `=` or an initialised declaration can tie a variable to a module; with
        // compound operators the variable would not hold just the loader's result.
        if (const auto* a = e->kind.get_if<Assignment>(); a && a->op == "=") lhs = a->lhs.get(), rhs = a->rhs.get();
        else if (const auto* d = e->kind.get_if<VariableDeclaration>(); d && d->initializer) lhs = d->variable.get(), rhs = d->initializer.get();
        const auto* var = lhs ? lhs->kind.get_if<Variable>() : nullptr;
        const auto* call = rhs ? rhs->kind.get_if<FunctionCall>() : nullptr;
        if (var && call && !call->args.empty() &&
            (call->name == "use_module" || call->name == "require_module" || call->name == "Module::Runtime::use_module" ||
             call->name == "Module::Runtime::require_module"))
          if (const auto* s = call->args.front().kind.get_if<String>()) {
            const std::string module(unquoted(s->value));
            if (!module.empty()) {
              held[var->name] = module;
              // The module is also listed by name, so `Foo->import` works beside `$var->import`.
              // It also keeps `modules` non-empty, without which the second pass would stop before
              // consulting `held`.
              if (std::find(modules.begin(), modules.end(), module) == modules.end()) modules.push_back(module);
            }
          }
      }
      for (const Node& statement : *statements) {
        if (modules.empty()) break;
        const Node* e = &statement;
        if (const auto* es = e->kind.get_if<ExpressionStatement>()) e = es->expression.get();
        const auto* m = e->kind.get_if<MethodCall>();
        if (!m || m->method != "import") continue;
        std::optional<std::string> module;
        // A bareword receiver must have been loaded in this list, and a variable must be in
        // `held`. An `import` on anything else is ignored.
        if (const auto* id = m->object->kind.get_if<Identifier>()) {
          if (std::find(modules.begin(), modules.end(), id->name) != modules.end()) module = id->name;
        } else if (const auto* v = m->object->kind.get_if<Variable>()) {
          if (const auto it = held.find(v->name); it != held.end()) module = it->second;
        }
        // The visitor gets exactly one non-null pointer, arguments here and the list for a `use`
        // below; `import_names_symbol` depends on that. Both point into the tree.
        if (module && visit(*module, nullptr, &m->args)) return parser::Walk::Stop;
      }
    }
    // the parser keeps a version after the name (`use PPIx::Regexp::Util
    // 0.068 qw(...)`): the module is the first word
    if (const auto* use = node->kind.get_if<Use>()) {
      // `PPIx::Regexp::Util 0.068` is cut to `PPIx::Regexp::Util`. Without whitespace the search
      // gives `npos` and the whole name is kept.
      const std::string module = use->module.substr(0, use->module.find_first_of(" \t\r\n"));
      if (!is_pragma_like(module) && visit(module, &use->args, nullptr)) return parser::Walk::Stop;
    }
    return parser::Walk::Continue;
  });
}

// When `use_list` is null, `import_args` is dereferenced unchecked, so one of them must be set. An
// empty list names nothing: a `use` without arguments is not reported as a source, even if the
// module exports by default.
bool import_names_symbol(std::string_view module, const std::vector<std::string>* use_list,
                         const std::vector<Node>* import_args, std::string_view symbol) {
  if (use_list) return use_args_import_symbol(module, *use_list, symbol);
  return std::any_of(import_args->begin(), import_args->end(),
                     [&](const Node& arg) { return arg_node_matches_symbol(module, arg, symbol); });
}

} // namespace

ImportTable ImportTable::gathered(const Node& root) {
  ImportTable table(root);
  // The answer is thrown away; the call is made to fill `entries_`, after which `source_of` only
  // reads.
  table.source_of({});
  return table;
}

std::optional<std::string> ImportTable::source_of(std::string_view symbol) const {
  // The optional, not the vector's size, records that the walk took place, so a tree without
  // imports is not walked again on each lookup.
  if (!entries_) {
    entries_.emplace();
    for_each_import_in_tree(*root_, [&](const std::string& module, const std::vector<std::string>* use_list,
                                        const std::vector<Node>* import_args) {
      entries_->push_back(Entry{module, use_list, import_args});
      // Returning false keeps the walk going to the end, since every import has to be stored.
      // Entries keep walk order, so the first match below is the one `find_import_source` would
      // give.
      return false;
    });
  }
  for (const Entry& entry : *entries_)
    if (import_names_symbol(entry.module, entry.use_list, entry.import_args, symbol)) return entry.module;
  return std::nullopt;
}

// One lookup stops at the first import that names the symbol.
std::optional<std::string> find_import_source(const Node& root, std::string_view symbol) {
  std::optional<std::string> found;
  for_each_import_in_tree(root, [&](const std::string& module, const std::vector<std::string>* use_list,
                                    const std::vector<Node>* import_args) {
    if (!import_names_symbol(module, use_list, import_args, symbol)) return false;
    found = module;
    return true;
  });
  return found;
}

bool tag_imports_symbol(std::string_view module, std::string_view tag, std::string_view symbol) {
  if (!tag.starts_with(':')) return false;
  // A tag that cannot be resolved gives no names and so counts as not importing the symbol.
  const auto names = perl::resolve_known_export_tag(module, tag);
  return names && std::find(names->begin(), names->end(), symbol) != names->end();
}

std::optional<SymbolKey> symbol_at_cursor_with_source(const Node& root, std::size_t offset,
                                                      std::string_view current_package, std::string_view source,
                                                      const ImportTable* imports) {
  const auto import_source = [&](std::string_view symbol) {
    return imports ? imports->source_of(symbol) : find_import_source(root, symbol);
  };
  if (!contains(root, offset)) return std::nullopt;
  // The path runs from the root to the deepest node at the offset. Where two siblings touch there,
  // the first child wins. The root is always on it, so `path.back()` is valid throughout.
  std::vector<const Node*> path{&root};
  while (true) {
    const Node* next = nullptr;
    path.back()->for_each_child([&](const Node& child) {
      if (!next && contains(child, offset)) next = &child;
    });
    if (!next) break;
    path.push_back(next);
  }

  // Middleware named by `enable` inside a `builder` block.
  const bool in_builder = std::any_of(path.begin(), path.end(), [](const Node* n) {
    const auto* f = n->kind.get_if<FunctionCall>();
    return f && f->name == "builder";
  });
  if (in_builder) {
    // Searching from the cursor outwards finds the innermost block, so only `enable` statements
    // directly in that block are considered.
    const auto block = std::find_if(path.rbegin(), path.rend(), [](const Node* n) { return n->kind.is<Block>(); });
    if (block != path.rend())
      for (const Node& statement : (*block)->kind.get_if<Block>()->statements) {
        const auto* e = statement.kind.get_if<ExpressionStatement>();
        const auto* call = e ? e->expression->kind.get_if<FunctionCall>() : nullptr;
        if (!call || call->name != "enable" || call->args.empty() || !contains(call->args.front(), offset)) continue;
        std::string middleware;
        if (const auto* s = call->args.front().kind.get_if<String>()) {
          middleware = std::string(unquoted(s->value));
          // An empty name cannot be looked up, so the builder rule gives up and the general rules
          // below decide.
          if (middleware.empty()) break;
        } else if (const auto* id = call->args.front().kind.get_if<Identifier>()) {
          middleware = id->name;
        } else {
          continue;
        }
        // A short name such as `Static` becomes `Plack::Middleware::Static`; one that already
        // contains `::` is kept as written.
        if (middleware.find("::") == std::string::npos) middleware = "Plack::Middleware::" + middleware;
        return SymbolKey(middleware, middleware, std::nullopt, SymKind::Pack);
      }
  }

  // A bareword under the cursor is a call without parentheses (`LOCK_EX`),
  // unless it is a class before `->` or a hash key.
  if (const auto* id = path.back()->kind.get_if<Identifier>(); id && path.size() >= 2 && !id->name.empty()) {
    const Node* parent = path[path.size() - 2];
    const auto* call = parent->kind.get_if<MethodCall>();
    const auto* subscript = parent->kind.get_if<Binary>();
    if (call && call->object.get() == path.back()) return SymbolKey(id->name, id->name, std::nullopt, SymKind::Pack);
    // A subscript is a binary node whose operator contains `{`, with the key on its right. Keys
    // and barewords directly in a hash literal skip this rule and fall through to the search for
    // an enclosing target.
    const bool key = subscript && subscript->right.get() == path.back() && subscript->op.find('{') != std::string::npos;
    if (!key && !parent->kind.is<HashLiteral>()) {
      // A qualified name already states its package, so imports are consulted only for short
      // names; one that no import names belongs to the package in effect.
      if (id->name.find("::") != std::string::npos) return split_sub(id->name, current_package);
      const auto source_module = import_source(id->name);
      return SymbolKey(source_module ? *source_module : std::string(current_package), id->name, std::nullopt, SymKind::Sub);
    }
  }

  // Takes the innermost node of a kind that has a symbol, so a cursor on a string argument
  // resolves to the call around it. If there is none, the deepest node stands in, matches no
  // branch below and yields nothing.
  const auto target_it = std::find_if(path.rbegin(), path.rend(), [](const Node* n) {
    return n->kind.is<Variable>() || n->kind.is<Subroutine>() || n->kind.is<Method>() || n->kind.is<MethodCall>() ||
           n->kind.is<FunctionCall>() || n->kind.is<Use>();
  });
  const Node& target = target_it != path.rend() ? **target_it : *path.back();

  if (const auto* v = target.kind.get_if<Variable>())
    return SymbolKey(current_package, v->name, v->sigil.empty() ? std::nullopt : std::optional<char>(v->sigil.front()),
                     SymKind::Var);
  if (const auto* sub = target.kind.get_if<Subroutine>()) {
    // An anonymous sub has no name to look up; the answer is nothing rather than some outer
    // symbol.
    if (!sub->name) return std::nullopt;
    return split_sub(*sub->name, current_package);
  }
  if (const auto* method = target.kind.get_if<Method>()) return split_sub(method->name, current_package);
  if (const auto* call = target.kind.get_if<MethodCall>()) {
    // The receiver's class comes from assignments finished by the cursor: after `$x = Foo->new`,
    // `$x->run` gives package `Foo` and name `run`. An unknown receiver falls back to the package
    // in effect.
    const auto receivers = record_receivers(root, offset, current_package);
    const auto package = infer_receiver_package(*call->object, receivers, current_package);
    return SymbolKey(package ? *package : std::string(current_package), call->method, std::nullopt, SymKind::Sub);
  }
  if (const auto* call = target.kind.get_if<FunctionCall>()) {
    if (call->name.find("::") != std::string::npos) return split_sub(call->name, current_package);
    const auto source_module = import_source(call->name);
    return SymbolKey(source_module ? *source_module : std::string(current_package), call->name, std::nullopt, SymKind::Sub);
  }
  if (const auto* use = target.kind.get_if<Use>()) {
    const std::string& module = use->module;
    const std::size_t start = target.location.start, end = target.location.end;
    // These tests must precede the slice: they keep `offset - start` from wrapping, keep `substr`
    // within the text and avoid cutting a character in two. If one fails, the answer is the module
    // itself.
    if (!is_pragma_like(module) && !source.empty() && start <= offset && offset <= end && end <= source.size() &&
        on_char_boundary(source, start) && on_char_boundary(source, end)) {
      const std::string_view text = source.substr(start, end - start);
      // In `use List::Util qw(first)`, a cursor on `first` gives that sub in `List::Util`. On
      // `use`, the module name or `qw` the token is not an imported name, so the module is the
      // answer.
      if (const auto token = token_at_offset_in_text(text, offset - start);
          token && *token != module && *token != "use" && use_args_import_symbol(module, use->args, *token))
        return SymbolKey(module, *token, std::nullopt, SymKind::Sub);
    }
    return SymbolKey(module, module, std::nullopt, SymKind::Pack);
  }
  return std::nullopt;
}

std::string package_in_node(const Node& node, std::size_t offset, std::string_view current) {
  std::string package(current);
  const Node* at = &node;
  while (at) {
    const auto* statements = parser::statements_of(*at);
    if (statements) {
      const Node* inside = nullptr;
      for (const Node& statement : *statements) {
        // Relies on statements being in source order: none after this one can hold the offset or
        // change the package there.
        if (statement.location.start > offset) break;
        if (contains(statement, offset)) {
          inside = &statement;
          break;
        }
        // Only the form without a block lasts for the rest of the list. A `package NAME { ... }`
        // that ended earlier has no effect, nor does a `package` inside an earlier block, since
        // only the statement holding the offset is entered.
        if (const auto* p = statement.kind.get_if<Package>(); p && !p->block) package = p->name;
      }
      at = inside;
      continue;
    }
    if (const auto* p = at->kind.get_if<Package>(); p && at->location.start <= offset) {
      package = p->name;
      // The descent continues only into a block that holds the offset. On the statement's own
      // header the walk ends with the name just set.
      at = p->block && contains(*p->block, offset) ? p->block.get() : nullptr;
      continue;
    }
    // A `class NAME { ... }` is its own package, as `package NAME { ... }`.
    if (const auto* c = at->kind.get_if<Class>()) package = c->name;
    const Node* next = nullptr;
    at->for_each_child([&](const Node& child) {
      if (!next && contains(child, offset)) next = &child;
    });
    at = next;
  }
  return package;
}

} // namespace vandrel::semantic
