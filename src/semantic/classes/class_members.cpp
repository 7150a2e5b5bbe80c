// Members of framework statements: `has` attributes, Class::Tiny lists,
// Object::Pad fields, Class::Accessor accessors and method modifiers.
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/names.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"
#include "parser/syntax/walk.hpp"

#include <unordered_map>
#include <unordered_set>

namespace vandrel::semantic::classes {

using parser::Node;
using namespace parser::kinds;
using Pairs = std::vector<std::pair<Node, Node>>;

namespace {

// Turns framework statements into model records: attributes, fields, generated methods, modifiers,
// parents and roles, appended to the builder's vectors. try_framework_patterns tests one statement
// against its patterns in a fixed order and returns how many statements it used; it looks one
// ahead because a declaration may arrive parsed as two. The `has` forms all end in
// extract_has_with_names, which reduces options to strings and adds an attribute per name. Results
// depend on builder state set beforehand: the current package, the framework, the loop stack, and
// the arrays that record_literal_array stores for try_formfu_maker.
const Node* expression_of(const Node& statement) {
  if (const auto* es = statement.kind.get_if<ExpressionStatement>()) return es->expression.get();
  return nullptr;
}

bool is_identifier(const Node* node, std::string_view name) {
  const auto* id = node ? node->kind.get_if<Identifier>() : nullptr;
  return id && id->name == name;
}

// Matches a key parsed as an index expression on the word `has`; the bracketed names are then its
// right operand.
bool is_has_subscript(const Node& key) {
  const auto* bin = key.kind.get_if<Binary>();
  return bin && bin->op == "[]" && is_identifier(bin->left.get(), "has");
}

// Reduces an option value to text that later code compares. Two results are markers rather than
// values: `sub` for an anonymous subroutine and `expr` for whatever is not literal, a named
// subroutine included.
std::string option_value(const Node& value) {
  if (const auto* n = value.kind.get_if<Number>()) return n->value;
  if (const auto* id = value.kind.get_if<Identifier>()) return id->name;
  // A string that is only quotes (an empty string) gives the empty value.
  if (const auto* s = value.kind.get_if<String>()) return normalize_literal(s->value);
  if (const auto* sub = value.kind.get_if<Subroutine>(); sub && !sub->name) return "sub";
  return "expr";
}

// Finds the method name that an option yields for `attr`. A missing option gives none, `1` asks
// flag_method_name for the conventional name, and ordinary text is the name itself: `clearer =>
// 'wipe'` gives `wipe`.
std::optional<std::string> derived_name(const std::unordered_map<std::string, std::string>& options,
                                        const char* option, const std::string& attr) {
  const auto it = options.find(option);
  if (it == options.end()) return std::nullopt;
  if (it->second == "1") return flag_method_name(option, attr);
  // Moo installs a `builder => sub {...}` as the method `_build_NAME`.
  if (it->second == "sub") return std::string_view(option) == "builder" ? std::optional(flag_method_name(option, attr)) : std::nullopt;
  // A name computed at run time is none the text shows.
  if (it->second == "expr") return std::nullopt;
  return it->second;
}

// Accepts ASCII identifiers only, so empty text and qualified names such as `A::b` are refused.
bool is_class_tiny_name(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// The order matters: for `+ 'name'` the plus goes first, then the gap behind it, which would
// otherwise shield the quotes from the last two trims. The result is `name`.
std::string clean_tiny_word(std::string_view word) {
  std::string_view t = base::trim(word, base::unicode_white_space);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  t = base::trim(t, base::unicode_white_space);
  t = base::trim(t, '\'');
  t = base::trim(t, '"');
  return std::string(t);
}

// Removes at most one underscore: `_name` gives `name`, `__name` gives `_name`.
std::string strip_one_underscore(std::string_view name) {
  if (!name.empty() && name[0] == '_') name.remove_prefix(1);
  return std::string(name);
}

// The whole trimmed text must equal `word`; a matching prefix is not enough.
bool has_attribute(const std::vector<std::string>& attrs, std::string_view word) {
  for (const auto& a : attrs)
    if (base::trim(a, base::unicode_white_space) == word) return true;
  return false;
}

} // namespace

std::vector<std::string> expand_arg_to_names(std::string_view text) { return expand_symbol_list(text); }

// An empty result doubles as the test that a word is no modifier, which try_framework_patterns
// relies on.
std::optional<ModifierKind> modifier_kind_from_name(std::string_view name) {
  if (name == "before") return ModifierKind::Before;
  if (name == "after") return ModifierKind::After;
  if (name == "around") return ModifierKind::Around;
  if (name == "override") return ModifierKind::Override;
  if (name == "augment") return ModifierKind::Augment;
  return std::nullopt;
}

// Gathers names from strings and bare words, and keeps duplicates; a caller that needs unique
// names filters them itself.
std::vector<std::string> collect_accessor_names(const Node& node) {
  std::vector<std::string> out;
  parser::walk(node, [&](const Node& n) {
    if (const auto* s = n.kind.get_if<String>()) {
      for (auto& w : expand_symbol_list(s->value)) out.push_back(std::move(w));
    } else if (const auto* id = n.kind.get_if<Identifier>()) {
      for (auto& w : expand_symbol_list(id->name)) out.push_back(std::move(w));
    }
    // Descending through array literals alone keeps text inside nested calls or hashes from being
    // read as names.
    return n.kind.is<ArrayLiteral>() ? parser::Walk::Continue : parser::Walk::Skip;
  });
  return out;
}

bool is_metaclass_framework(std::string_view module) {
  return module == "Moose" || module == "Moose::Role" || module == "Mouse" || module == "Mouse::Role";
}

// Reads an assignment or declaration of an array into its name and its literal names. Gives
// nothing if the target is not an array, there is no value, or the list holds no literal name, so
// an empty list is never returned.
std::optional<std::pair<std::string, std::vector<std::string>>> literal_name_array(const Node& s) {
  const Node* target = nullptr;
  const Node* value = nullptr;
  if (const auto* decl = s.kind.get_if<VariableDeclaration>()) {
    const auto [variable, initializer] = decl->declared_and_initializer();
    target = variable;
    value = initializer;
  } else if (const auto* assign = s.kind.get_if<Assignment>()) {
    target = assign->lhs.get();
    value = assign->rhs.get();
  }
  const auto* v = target ? target->kind.get_if<Variable>() : nullptr;
  if (!v || v->sigil != "@" || !value) return std::nullopt;
  auto names = collect_accessor_names(*value);
  if (names.empty()) return std::nullopt;
  return std::pair{v->name, std::move(names)};
}

// Gives a short text for a field's default. A string that normalises to a symbol name is shown in
// that form, other strings as stored, and computed values collapse to `expr`.
std::string ClassModelBuilder::value_summary(const Node& node) {
  if (const auto* v = node.kind.get_if<Variable>()) return v->sigil + v->name;
  if (node.kind.is<Undef>()) return "undef";
  if (const auto* n = node.kind.get_if<Number>()) return n->value;
  if (const auto* s = node.kind.get_if<String>()) {
    if (auto name = normalize_symbol_name(s->value)) return *name;
    return s->value;
  }
  if (const auto* id = node.kind.get_if<Identifier>()) return id->name;
  return "expr";
}

// A field `_size` with the `reader` attribute gives `size`; without the attribute there is no
// method.
std::optional<std::string> ClassModelBuilder::object_pad_reader_name(std::string_view field,
                                                                     const std::vector<std::string>& attrs) {
  if (!has_attribute(attrs, "reader")) return std::nullopt;
  return strip_one_underscore(field);
}
// The underscore goes before the prefix is added, so `_size` gives `set_size`.
std::optional<std::string> ClassModelBuilder::object_pad_writer_name(std::string_view field,
                                                                     const std::vector<std::string>& attrs) {
  if (!has_attribute(attrs, "writer")) return std::nullopt;
  return "set_" + strip_one_underscore(field);
}
std::optional<std::string> ClassModelBuilder::object_pad_accessor_name(std::string_view field,
                                                                       const std::vector<std::string>& attrs) {
  if (!has_attribute(attrs, "accessor")) return std::nullopt;
  return strip_one_underscore(field);
}
// Follows the same naming as the reader and the accessor, so a field with several of these
// attributes repeats a name; extract_field adds a method for each without merging them.
std::optional<std::string> ClassModelBuilder::object_pad_mutator_name(std::string_view field,
                                                                      const std::vector<std::string>& attrs) {
  if (!has_attribute(attrs, "mutator")) return std::nullopt;
  return strip_one_underscore(field);
}

// Adds one attribute per usable name, all sharing the same options and span. The options are read
// once, ahead of the loop; names that do not normalise are skipped.
void ClassModelBuilder::extract_has_with_names(const std::vector<std::string>& raw_names, const Pairs& options,
                                               std::size_t start, std::size_t end) {
  std::unordered_map<std::string, std::string> opts;
  for (const auto& [key, value] : options) {
    auto names = collect_symbol_names(key);
    if (names.empty()) continue;
    // Assigning rather than inserting makes a repeated option keep its last value, as a Perl hash
    // does.
    opts[names.front()] = option_value(value);
  }
  auto get = [&](const char* name) -> const std::string* {
    const auto it = opts.find(name);
    return it == opts.end() ? nullptr : &it->second;
  };
  AttributeIs is = AttributeIs::Unknown;
  bool has_default = false;
  // A value other than these four leaves the kind Unknown, just as a missing `is` does.
  if (const auto* v = get("is")) {
    if (*v == "ro") is = AttributeIs::Ro;
    else if (*v == "rw") is = AttributeIs::Rw;
    else if (*v == "lazy") {
      is = AttributeIs::Lazy;
      // `lazy` counts as having a default even when neither `default` nor `builder` is given.
      has_default = true;
    } else if (*v == "bare") is = AttributeIs::Bare;
  }
  // Presence is enough; the value is not examined, so `default => undef` counts too.
  if (get("default") || get("builder")) has_default = true;
  const auto* required = get("required");
  const auto* coerce = get("coerce");
  // Only a literal `1` or `true` sets the flag. A computed value was reduced to `expr` and leaves
  // it off.
  const bool is_required = required && (*required == "1" || *required == "true");
  const bool is_coerce = coerce && (*coerce == "1" || *coerce == "true");
  const bool trigger = get("trigger") != nullptr;
  const std::string* accessor = get("accessor");
  // `accessor` wins over `reader`; with neither, each attribute's own name is used in the loop
  // below.
  if (!accessor) accessor = get("reader");
  const auto* isa = get("isa");

  for (const std::string& raw : raw_names) {
    std::string_view t = base::trim(raw, base::unicode_white_space);
    // In Moose-style classes a leading `+` marks a change to an inherited attribute and is not
    // part of the name: `+size` is recorded as `size`.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    auto name = normalize_symbol_name(t);
    if (!name) continue;
    Attribute a;
    a.name = *name;
    a.accessor = accessor ? *accessor : *name;
    if (isa) a.isa = *isa;
    // These three are worked out per name, since a flag value such as `predicate => 1` leads to a
    // different method for each attribute.
    a.builder = derived_name(opts, "builder", *name);
    a.predicate = derived_name(opts, "predicate", *name);
    a.clearer = derived_name(opts, "clearer", *name);
    a.span = base::ByteSpan{start, end};
    a.has_default = has_default;
    a.required = is_required;
    a.coerce = is_coerce;
    a.trigger = trigger;
    a.is = is;
    attributes_.push_back(std::move(a));
  }
}

// Handles `has` declarations parsed as hash pairs, names in the key and options in the value. With
// `subscript_only`, plain keys are passed over as ordinary hash content. A pair whose value is not
// a hash literal adds nothing.
void ClassModelBuilder::extract_has_from_pairs(const Pairs& pairs, std::size_t start, std::size_t end,
                                               bool subscript_only) {
  for (const auto& [key, value] : pairs) {
    const Node* names_node = nullptr;
    if (is_has_subscript(key)) names_node = key.kind.get_if<Binary>()->right.get();
    else if (!subscript_only) names_node = &key;
    if (!names_node) continue;
    const auto names = collect_symbol_names(*names_node);
    const auto* hash = value.kind.get_if<HashLiteral>();
    if (!names.empty() && hash) extract_has_with_names(names, hash->pairs, start, end);
  }
}

// Records a field together with the methods its attributes generate. The declaration must have a
// Variable node as its `variable`.
void ClassModelBuilder::extract_field(const Node& statement, const VariableDeclaration& decl) {
  const auto* var = decl.variable->kind.get_if<Variable>();
  FieldInfo f;
  for (const auto& a : decl.attributes) {
    f.attributes.emplace_back(base::trim(a, base::unicode_white_space));
    if (f.attributes.back() == "param") f.param = true;
  }
  f.name = var->name;
  f.span = statement.location;
  if (decl.initializer) f.default_ = value_summary(*decl.initializer);
  f.reader = object_pad_reader_name(f.name, f.attributes);
  f.writer = object_pad_writer_name(f.name, f.attributes);
  f.accessor = object_pad_accessor_name(f.name, f.attributes);
  f.mutator = object_pad_mutator_name(f.name, f.attributes);
  // These pointers refer into `f`, so the method records have to be built before `f` is moved into
  // fields_.
  const std::optional<std::string>* generated[] = {&f.reader, &f.writer, &f.accessor, &f.mutator};
  std::vector<MethodInfo> methods;
  for (const auto* g : generated)
    if (*g) methods.push_back(MethodInfo{**g, statement.location, true, std::nullopt});
  fields_.push_back(std::move(f));
  for (auto& m : methods) methods_.push_back(std::move(m));
}

// Recognises calls such as `__PACKAGE__->mk_accessors(qw(a b))`. When the maker is unknown, the
// invocant is not this class or no literal name is found, it returns false with nothing recorded,
// so later patterns can still try the statement.
bool ClassModelBuilder::try_class_accessor(const Node& statement) {
  const Node* expr = expression_of(statement);
  const auto* call = expr ? expr->kind.get_if<MethodCall>() : nullptr;
  if (!call || !call->object) return false;
  AccessorMode mode;
  if (call->method == "mk_accessors" || call->method == "mk_rw_accessors") mode = AccessorMode::ReadWrite;
  else if (call->method == "mk_ro_accessors") mode = AccessorMode::ReadOnly;
  else if (call->method == "mk_wo_accessors") mode = AccessorMode::WriteOnly;
  else return false;
  // Only calls on the class being read count: `__PACKAGE__`, the package's own name as word or
  // string, or a scalar listed in package_aliases_.
  const Node& invocant = *call->object;
  bool ours = false;
  if (const auto* id = invocant.kind.get_if<Identifier>()) ours = id->name == "__PACKAGE__" || id->name == current_package_;
  else if (const auto* s = invocant.kind.get_if<String>()) {
    const auto name = normalize_symbol_name(s->value);
    ours = name && *name == current_package_;
  } else if (const auto* v = invocant.kind.get_if<Variable>()) {
    ours = v->sigil == "$" && package_aliases_.contains(v->name);
  }
  if (!ours) return false;
  std::vector<std::string> names;
  // One set spans all arguments, so `mk_accessors('a', 'b', 'a')` gives `a` and `b`, in the order
  // first seen.
  std::unordered_set<std::string> seen;
  for (const Node& arg : call->args)
    for (auto& n : collect_accessor_names(arg))
      if (seen.insert(n).second) names.push_back(std::move(n));
  if (names.empty()) return false;
  for (auto& n : names) methods_.push_back(MethodInfo{std::move(n), statement.location, true, mode});
  return true;
}

// Must run before the maker call that takes the array. A later assignment to the same array name
// replaces both the list and its span.
void ClassModelBuilder::record_literal_array(const Node& statement) {
  const Node* expr = expression_of(statement);
  // When the statement wraps no expression, it may itself be the declaration, so the node is
  // examined directly.
  auto array = literal_name_array(expr ? *expr : statement);
  if (!array) return;
  literal_arrays_[std::move(array->first)] = {std::move(array->second), statement.location};
}

// `__PACKAGE__->mk_attrs(qw(a b))` or `(@NAMES)` with the list in this
// file: HTML::FormFu::Attribute's makers, imported or inherited, install
// their methods in the calling class as it loads.
bool ClassModelBuilder::try_formfu_maker(const Node& statement) {
  const Node* expr = expression_of(statement);
  const auto* call = expr ? expr->kind.get_if<MethodCall>() : nullptr;
  // The name `x` is a mere probe: an empty result means the method is no known maker.
  if (!call || !call->object || formfu_maker_methods(call->method, "x").empty()) return false;
  const auto* id = call->object->kind.get_if<Identifier>();
  if (!id || (id->name != "__PACKAGE__" && id->name != current_package_)) return false;
  // Each name carries its own span: one from a stored array points to the array's statement, one
  // written in the call to the call.
  std::vector<std::pair<std::string, base::ByteSpan>> names;
  for (const Node& arg : call->args) {
    // An array not stored in literal_arrays_ contributes no names, and the remaining arguments are
    // still read.
    if (const auto* v = arg.kind.get_if<Variable>(); v && v->sigil == "@") {
      if (const auto it = literal_arrays_.find(v->name); it != literal_arrays_.end())
        for (const auto& n : it->second.first) names.emplace_back(n, it->second.second);
      continue;
    }
    for (auto& n : collect_accessor_names(arg)) names.emplace_back(std::move(n), statement.location);
  }
  if (names.empty()) return false;
  for (const auto& [name, span] : names)
    for (auto& method : formfu_maker_methods(call->method, name))
      methods_.push_back(MethodInfo{std::move(method), span, true, std::nullopt});
  makes_accessors_ = true;
  return true;
}

// Reads the `use` arguments as tokens, then any defaults parsed as the following statement.
// `consumed` is written only when that statement is taken, so the caller must give it a starting
// value.
void ClassModelBuilder::extract_class_tiny(const Node& use_node, const std::vector<Node>& statements, std::size_t i,
                                           std::size_t& consumed) {
  const auto& args = use_node.kind.get_if<Use>()->args;
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  // Both the list and the hash form add names through here, so a token that is no plain identifier
  // is dropped and a repeated name keeps its first place.
  auto add = [&](std::string name) {
    if (is_class_tiny_name(name) && seen.insert(name).second) names.push_back(std::move(name));
  };
  std::size_t k = 0;
  while (k < args.size()) {
    const std::string_view t = base::trim(args[k], base::unicode_white_space);
    if (t.empty() || t == "," || t == "}" || t == "=>") {
      ++k;
      continue;
    }
    bool opens = t == "{" || t == "+{";
    std::size_t next = k + 1;
    // The opening `+{` can also arrive as two tokens, and both must be passed before the keys are
    // read.
    if (t == "+" && k + 1 < args.size() && args[k + 1] == "{") {
      opens = true;
      next = k + 2;
    }
    if (!opens) {
      for (const auto& word : expand_arg_to_names(t)) add(clean_tiny_word(word));
      ++k;
      continue;
    }
    // Counts open braces, starting with the one just passed. Only keys at depth one are
    // attributes: `{ a => { b => 1 }, c => 2 }` adds `a` and `c`, while `b` is met at depth two
    // and ignored.
    int depth = 1;
    k = next;
    while (k < args.size()) {
      const std::string_view a = base::trim(args[k], base::unicode_white_space);
      if (a == "{" || a == "+{") {
        ++depth;
        ++k;
      } else if (a == "}") {
        // Stepping past the brace before the depth test lets the outer loop resume behind the
        // hash.
        ++k;
        if (depth < 2) break;
        --depth;
      } else if (depth == 1 && k + 1 < args.size() && args[k + 1] == "=>") {
        std::string_view key = a;
        if (!key.empty() && key[0] == '+') key.remove_prefix(1);
        if (auto name = normalize_symbol_name(key)) add(*name);
        // Skips the key and its arrow but not the value, so a brace opening there still raises the
        // depth.
        k += 2;
      } else {
        ++k;
      }
    }
  }
  for (const auto& name : names) {
    Attribute a;
    a.name = name;
    a.accessor = name;
    a.is = AttributeIs::Rw;
    a.span = use_node.location;
    attributes_.push_back(std::move(a));
  }
  if (i + 1 >= statements.size()) return;
  const Node& next = statements[i + 1];
  const Node* expr = expression_of(next);
  // Braces at statement level may have been parsed as a block, so a block holding exactly one
  // statement is looked into as well.
  if (!expr) {
    if (const auto* block = next.kind.get_if<Block>(); block && block->statements.size() == 1)
      expr = expression_of(block->statements[0]);
  }
  const auto* hash = expr ? expr->kind.get_if<HashLiteral>() : nullptr;
  if (!hash) return;
  // Covers the `use` statement and the hash after it.
  consumed = 2;
  for (const auto& [key, value] : hash->pairs) {
    for (const auto& raw : collect_symbol_names(key)) {
      std::string name = clean_tiny_word(raw);
      if (!is_class_tiny_name(name)) continue;
      // A name already recorded gains the default flag instead of a second attribute; the search
      // covers the whole of attributes_, not just the names added above.
      bool found = false;
      for (auto& a : attributes_)
        if (a.name == name) {
          a.has_default = true;
          found = true;
        }
      if (!found) {
        Attribute a;
        a.name = name;
        a.accessor = name;
        a.is = AttributeIs::Rw;
        a.has_default = true;
        // A name first seen in the defaults is located there, not at the `use` statement.
        a.span = next.location;
        attributes_.push_back(std::move(a));
      }
    }
  }
}

// Records a `has` call, or returns false with nothing recorded. Names are resolved through loops_,
// so a surrounding loop has to be pushed before this is called.
bool ClassModelBuilder::extract_has_call(const FunctionCall& call, base::ByteSpan span) {
  const HasCall has = read_has_call(call.args);
  if (!has.names) return false;
  const std::vector<std::string> names = names_in_loops(*has.names, loops_);
  if (names.empty()) return false;
  // names a loop takes from an array: each is written in the array's list
  if (const auto written = loop_names_written(*has.names, loops_)) span = *written;
  // Mojo::Base's `has NAME(S) [=> DEFAULT]`: one read-write accessor per
  // name; what follows the names is a default value, never options.
  if (framework_ == FrameworkKind::MojoBase) {
    static const Pairs kNoOptions;
    // New attributes are appended, so the entries from this index on are exactly those of this
    // call, and earlier ones keep their values.
    const std::size_t before = attributes_.size();
    extract_has_with_names(names, kNoOptions, span.start, span.end);
    for (std::size_t k = before; k < attributes_.size(); ++k) {
      attributes_[k].is = AttributeIs::Rw;
      // `has 'x'` has one argument and no default; `has x => 5` has two and so gets one.
      attributes_[k].has_default = call.args.size() > 1;
    }
    return true;
  }
  extract_has_with_names(names, has.options(), span.start, span.end);
  return true;
}

// Each package can have one further word in has_words_, honoured only while that package is
// current.
bool ClassModelBuilder::is_has_word(std::string_view name) const {
  if (name == "has") return true;
  const auto it = has_words_.find(current_package_);
  return it != has_words_.end() && it->second == name;
}

// Returns 1 for a statement read on its own and 2 when the next one was taken with it. The caller
// must advance by that count, or the second half would be read again.
std::size_t ClassModelBuilder::try_framework_patterns(const std::vector<Node>& statements, std::size_t i) {
  const Node& statement = statements[i];
  const Node* expr = expression_of(statement);
  const Node* next_expr = i + 1 < statements.size() ? expression_of(statements[i + 1]) : nullptr;
  const std::size_t start = statement.location.start;

  if (framework_ == FrameworkKind::ClassAccessor && try_class_accessor(statement)) return 1;
  // `has $_ => (...) for qw(a b)`: one attribute per element.
  if (const auto* modifier = statement.kind.get_if<StatementModifier>(); modifier && modifier->statement) {
    const Node* inner = expression_of(*modifier->statement);
    const auto* call = inner ? inner->kind.get_if<FunctionCall>() : nullptr;
    auto loop = read_postfix_loop_names(*modifier);
    if (call && is_has_word(call->name) && loop) {
      loops_.push_back(std::move(*loop));
      const bool done = extract_has_call(*call, statement.location);
      // Popped before the result is tested, so the loop's names cannot reach later statements
      // whichever way the call ends.
      loops_.pop_back();
      if (done) return 1;
    }
  }
  // A modifier statement not taken above has no expression of its own and ends here.
  if (!expr) return 0;

  // has NAME => (...) written as two statements.
  if (is_identifier(expr, "has") && next_expr) {
    const std::size_t end = statements[i + 1].location.end;
    if (const auto* hash = next_expr->kind.get_if<HashLiteral>()) {
      extract_has_from_pairs(hash->pairs, start, end, false);
      return 2;
    }
    // In the list form the last element holds the options and those before it the names: `a, b,
    // {...}` gives `a` and `b`. Without names the later patterns get their turn.
    if (const auto* list = next_expr->kind.get_if<ArrayLiteral>(); list && !list->elements.empty()) {
      if (const auto* last = list->elements.back().kind.get_if<HashLiteral>()) {
        std::vector<std::string> names;
        for (std::size_t k = 0; k + 1 < list->elements.size(); ++k)
          for (auto& n : collect_symbol_names(list->elements[k])) names.push_back(std::move(n));
        if (!names.empty()) {
          extract_has_with_names(names, last->pairs, start, end);
          return 2;
        }
      }
    }
  }
  const auto* call = expr->kind.get_if<FunctionCall>();
  if (call && is_has_word(call->name) && extract_has_call(*call, statement.location)) return 1;
  if (const auto* hash = expr->kind.get_if<HashLiteral>()) {
    // A hash statement counts only if some key is a `has [...]` subscript; the `true` passed below
    // then skips its plain keys.
    bool subscript = false;
    for (const auto& pair : hash->pairs)
      if (is_has_subscript(pair.first)) subscript = true;
    if (subscript) {
      extract_has_from_pairs(hash->pairs, start, statement.location.end, true);
      return 1;
    }
  }
  if (call && !call->args.empty()) {
    if (const auto kind = modifier_kind_from_name(call->name)) {
      // Only the first argument names methods; if it is a list, each name gets its own record with
      // the same span.
      const auto names = collect_symbol_names(call->args[0]);
      if (!names.empty()) {
        for (const auto& n : names) modifiers_.push_back(MethodModifier{n, statement.location, *kind});
        return 1;
      }
    }
  }
  // A modifier split in two: the word in one statement, its pairs in the next, so the span covers
  // both.
  if (const auto* id = expr->kind.get_if<Identifier>(); id && next_expr) {
    if (const auto kind = modifier_kind_from_name(id->name)) {
      if (const auto* hash = next_expr->kind.get_if<HashLiteral>()) {
        const base::ByteSpan span{start, statements[i + 1].location.end};
        for (const auto& pair : hash->pairs)
          for (const auto& n : collect_symbol_names(pair.first)) modifiers_.push_back(MethodModifier{n, span, *kind});
        return 2;
      }
    }
  }
  // `extends` feeds parents_ and `with` feeds roles_, in written order; a call that yields no
  // names is left unmatched.
  if (call && (call->name == "extends" || call->name == "with")) {
    std::vector<std::string> names;
    for (const Node& arg : call->args)
      for (auto& n : collect_symbol_names(or_fallback(arg))) names.push_back(std::move(n));
    if (!names.empty()) {
      auto& target = call->name == "extends" ? parents_ : roles_;
      for (auto& n : names) target.push_back(std::move(n));
      return 1;
    }
  }
  // The split form takes its names from the whole next expression, and uses up neither statement
  // if there are none.
  if (const auto* id = expr->kind.get_if<Identifier>(); id && next_expr && (id->name == "extends" || id->name == "with")) {
    const auto names = collect_symbol_names(*next_expr);
    if (!names.empty()) {
      auto& target = id->name == "extends" ? parents_ : roles_;
      for (const auto& n : names) target.push_back(n);
      return 2;
    }
  }
  // Reached only with nothing recorded, so the caller is free to read the statement in another
  // way.
  return 0;
}

} // namespace vandrel::semantic::classes
