// Name texts of the class models.
#include "semantic/classes/names.hpp"
#include "semantic/support/chars.hpp"

#include "parser/syntax/walk.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel::semantic::classes {

using namespace parser::kinds;

// The four trims run from the outside in: outer space, single quotes, double quotes, then space
// that stood inside the quotes, so `' name '` gives `name`. Single quotes go first, so `"'x'"`
// loses only its double quotes and gives `'x'`.
std::string normalize_literal(std::string_view text) {
  text = base::trim(text, base::unicode_white_space);
  text = base::trim(text, '\'');
  text = base::trim(text, '"');
  return std::string(base::trim(text, base::unicode_white_space));
}

// Turns an empty result into nullopt, so `''` or blank text yields no name and callers need no
// empty check of their own.
std::optional<std::string> normalize_symbol_name(std::string_view text) {
  std::string out = normalize_literal(text);
  if (out.empty()) return std::nullopt;
  return out;
}

// Walks code point by code point but keeps byte offsets, so a multi-byte space separates words and
// a multi-byte letter is never cut. Runs of space produce no empty words.
std::vector<std::string> split_unicode_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const auto d = base::decode_utf8(text, i);
    const bool space = base::is_unicode_white_space(d.cp);
    if (space && in_word) {
      words.emplace_back(text.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.len;
  }
  // A word that reaches the end of the text has no space after it to close it in the loop.
  if (in_word) words.emplace_back(text.substr(start));
  return words;
}

// Steps to the right operand for as long as the node is an `||`, `//` or `or`: `$x // 'b'` gives
// the `'b'` node. When the chain doesn't end in a string the original node comes back, not the
// last operand. The result refers into the caller's tree.
const parser::Node& or_fallback(const parser::Node& node) {
  const parser::Node* at = &node;
  while (const auto* b = at->kind.get_if<Binary>()) {
    if ((b->op != "||" && b->op != "//" && b->op != "or") || !b->right) break;
    at = b->right.get();
  }
  return at->kind.is<String>() ? *at : node;
}

// A lone string or identifier counts as a list of one. Strings inside a call, a hash or an
// operator are not collected, because the walk skips below them. Duplicates stay.
std::vector<std::string> collect_symbol_names(const parser::Node& node) {
  std::vector<std::string> out;
  // Into list literals only: their elements, nested lists flattened in order.
  parser::walk(node, [&](const parser::Node& n) {
    if (const auto* s = n.kind.get_if<String>()) {
      if (auto name = normalize_symbol_name(s->value)) out.push_back(std::move(*name));
    } else if (const auto* id = n.kind.get_if<Identifier>()) {
      if (auto name = normalize_symbol_name(id->name)) out.push_back(std::move(*name));
    }
    return n.kind.is<ArrayLiteral>() ? parser::Walk::Continue : parser::Walk::Skip;
  });
  return out;
}

namespace {
using chars::closing_for;
} // namespace

// Has three outcomes that callers must tell apart: nullopt when the text is no `q`/`qq` quote, an
// empty string when it is one but holds no single plain word, and otherwise the word. `q(foo)`
// gives `foo`, `q(a b)` gives an empty string.
std::optional<std::string> quote_operator_word(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  // `qq` has to be tried first: `qq(x)` also starts with `q`, and would then see the second `q` as
  // its opener and be rejected as a word.
  for (const std::string_view op : {"qq", "q"}) {
    if (!t.starts_with(op)) continue;
    std::size_t open = op.size();
    while (open < t.size() && (t[open] == ' ' || t[open] == '\t' || t[open] == '\n')) ++open;
    // Requires an opener and at least one character after it, which also keeps the length
    // `t.size() - open - 2` below from wrapping.
    if (open + 1 >= t.size()) return std::nullopt;
    const char opener = t[open];
    // `q =>` is a pair's key, `quux` a word; `q #` starts a comment.
    if (base::is_ascii_alnum(opener) || opener == '_' || opener == '=' || opener == ',' ||
        (opener == '#' && open > op.size()))
      return std::nullopt;
    if (t.back() != closing_for(opener)) return std::nullopt;
    const std::string_view inside = base::trim(t.substr(open + 1, t.size() - open - 2), base::unicode_white_space);
    // Bytes from 0x80 up pass, so names in UTF-8 count as plain. A sigil, a space or a `-` does
    // not.
    const bool plain = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
      return base::is_ascii_alnum(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    });
    return plain ? std::string(inside) : std::string();
  }
  return std::nullopt;
}

// Tries the forms from most to least specific: `qw` with parentheses, `qw` with another delimiter,
// `q`/`qq`, then a plain or quoted literal. `qw(a b)` gives `a` and `b`; `'a'` gives `a`.
std::vector<std::string> expand_symbol_list(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  // The text is at least four bytes long here, since a bare `qw(` doesn't end in `)`, so the
  // length can't wrap. For `qw(a b)` it is 7 - 4 = 3, the bytes `a b`.
  if (t.size() >= 3 && t.substr(0, 3) == "qw(" && t.back() == ')') return split_unicode_words(t.substr(3, t.size() - 4));
  if (t.size() >= 3 && t.substr(0, 2) == "qw") {
    // The third character, which may be several bytes long.
    const auto d = base::decode_utf8(t, 2);
    const std::string_view open = t.substr(2, d.len);
    std::string close_text(open);
    // Only a one-byte delimiter can have a different closing partner here; a multi-byte one closes
    // with itself.
    if (open.size() == 1) close_text = std::string(1, closing_for(open[0]));
    const std::size_t first = t.find(open);
    const std::size_t last = t.rfind(close_text);
    // With no closing delimiter after the opener, the text falls through and is read as an
    // ordinary literal below.
    if (first != std::string_view::npos && last != std::string_view::npos && last > first) {
      const std::size_t from = first + open.size();
      if (last >= from) return split_unicode_words(t.substr(from, last - from));
    }
  }
  std::vector<std::string> out;
  if (auto quoted = quote_operator_word(t)) {
    // A quote whose content is not a plain word ends here with an empty list. Falling through
    // would return the whole text, such as `q(a b)`, as a name.
    if (!quoted->empty()) out.push_back(std::move(*quoted));
    return out;
  }
  if (auto name = normalize_symbol_name(t)) out.push_back(std::move(*name));
  return out;
}

// Drops one leading sigil per word, so `qw($x @y z)` gives `x`, `y`, `z`. A word that is only a
// sigil disappears.
std::vector<std::string> expand_export_name_list(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& word : expand_symbol_list(text)) {
    const std::string n = normalize_literal(word);
    std::string_view v = n;
    if (!v.empty() && (v[0] == '$' || v[0] == '%' || v[0] == '&' || v[0] == '@')) v.remove_prefix(1);
    if (!v.empty()) out.emplace_back(v);
  }
  return out;
}

// Keeps the first of equal items. The set stores its own copy before the item is moved into
// `kept`, so later duplicates still compare against intact text.
void dedupe_preserve_order(std::vector<std::string>& list) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  kept.reserve(list.size());
  for (auto& item : list)
    if (seen.insert(item).second) kept.push_back(std::move(item));
  list = std::move(kept);
}

namespace {

// Stricter than the check in `quote_operator_word`: ASCII only, no `:`, and no leading digit.
bool is_word(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The elements of a literal list in order, into `out`; false when one is
// computed. Elements that are no Perl word (numbers, `a-b`) name nothing a
// method call can reach and are dropped.
bool literal_list_words(const parser::Node& node, std::vector<std::string>& out) {
  // On false `out` may already hold the words before the computed element, so callers discard it.
  return parser::for_each_list_item(node, [&](const parser::Node& item) {
    if (const auto* s = item.kind.get_if<String>()) {
      // A double-quoted string is still literal when nothing in it interpolates or escapes:
      // `"foo"` passes, `"foo_$x"` makes the whole list computed.
      if (s->interpolated && s->value.find_first_of("$@\\") != std::string::npos) return false;
      std::string word = normalize_literal(s->value);
      if (is_word(word)) out.push_back(std::move(word));
      return true;
    }
    // A number is a known element that gives no name, so the list goes on. Other kinds of node end
    // it as computed.
    return item.kind.is<Number>();
  });
}

// Accepts `$x` and the declared form `my $x`, and returns the name without its sigil, which is how
// the loop lookups compare it.
std::optional<std::string> loop_variable(const parser::Node& node) {
  const parser::Node* v = &node;
  if (const auto* decl = v->kind.get_if<VariableDeclaration>()) v = decl->variable.get();
  const auto* var = v ? v->kind.get_if<Variable>() : nullptr;
  if (!var || var->sigil != "$") return std::nullopt;
  return var->name;
}

} // namespace

namespace {

// The values of a list, nested lists flattened; false when one element's
// count is unknown.
bool flat_values(const parser::Node& node, std::vector<const parser::Node*>& out) {
  // Admits only nodes that stand for exactly one value. An array or a call could yield several or
  // none, which would shift the position of everything after it.
  return parser::for_each_list_item(node, [&](const parser::Node& item) {
    const auto* v = item.kind.get_if<Variable>();
    if (!(v && v->sigil == "$") && !item.kind.is<String>() && !item.kind.is<Number>() && !item.kind.is<Undef>() &&
        !item.kind.is<Identifier>())
      return false;
    out.push_back(&item);
    return true;
  });
}

} // namespace

// Finds what `@name` receives in a list assignment by counting the scalars before it: in `($a,
// @name) = (1, 2, 3)` one value goes to `$a`, so the result is the nodes for 2 and 3. An empty
// result means either no values or an assignment that can't be followed. The pointers refer into
// `value`, which must outlive them.
std::vector<const parser::Node*> list_assignment_values(const std::vector<parser::Node>& targets, const parser::Node& value,
                                                        std::string_view name, bool lexical) {
  if (lexical) return {};
  std::vector<const parser::Node*> values;
  if (!flat_values(value, values)) return {};
  std::size_t at = 0;
  for (const parser::Node& target : targets) {
    const parser::Node* t = &target;
    if (const auto* decl = t->kind.get_if<VariableDeclaration>()) {
      // A `my` or `state` target reached before the array is found gives up on the whole
      // assignment; other declarators are unwrapped and counted.
      if (decl->declarator == "my" || decl->declarator == "state") return {};
      t = decl->variable.get();
    }
    const auto* v = t ? t->kind.get_if<Variable>() : nullptr;
    if (!v) {
      // `undef` as a target discards one value, so it still advances the position.
      if (t && t->kind.is<Undef>()) {
        ++at;
        continue;
      }
      return {};
    }
    if (v->sigil == "@" && v->name == name)
      return at < values.size() ? std::vector<const parser::Node*>(values.begin() + static_cast<std::ptrdiff_t>(at), values.end())
                                : std::vector<const parser::Node*>{};
    if (v->sigil != "$") return {}; // another array or hash takes the rest
    ++at;
  }
  return {};
}

// Two kinds of unknown are kept apart: nullopt means the loop has no simple scalar variable, while
// a result with unset `names` means the variable is known but its list is computed. The second
// must still be recorded, because it hides an outer loop over the same variable, and
// `take_array_names` may fill it in later.
std::optional<LoopNames> read_loop_names(const parser::Node& variable, const parser::Node& list) {
  auto name = loop_variable(variable);
  if (!name) return std::nullopt;
  LoopNames out{std::move(*name), std::vector<std::string>{}, std::nullopt};
  if (!literal_list_words(list, *out.names)) out.names.reset();
  return out;
}

// A postfix loop such as `has $_ => ... for qw(a b)` declares no variable, so its names are bound
// to `_`. As in `read_loop_names`, a computed list leaves `names` unset.
std::optional<LoopNames> read_postfix_loop_names(const parser::kinds::StatementModifier& modifier) {
  if ((modifier.modifier != "for" && modifier.modifier != "foreach") || !modifier.condition) return std::nullopt;
  LoopNames out{"_", std::vector<std::string>{}, std::nullopt};
  if (!literal_list_words(*modifier.condition, *out.names)) out.names.reset();
  return out;
}

// Resolves a scalar through the enclosing loops, searching from the back so that the innermost one
// wins. If that loop's names are unset the answer is empty; an outer loop with the same variable
// is not consulted. Other nodes are read as literal names.
std::vector<std::string> names_in_loops(const parser::Node& node, const std::vector<LoopNames>& loops) {
  if (const auto* var = node.kind.get_if<Variable>(); var && var->sigil == "$") {
    for (auto it = loops.rbegin(); it != loops.rend(); ++it)
      if (it->variable == var->name) return it->names.value_or(std::vector<std::string>{});
    return {};
  }
  // An interpolated name is computed: no name we could know.
  std::vector<std::string> names = collect_symbol_names(node);
  std::erase_if(names, [](const std::string& n) { return n.find_first_of("$@") != std::string::npos; });
  // `has '+name'` changes the inherited attribute `name` (Moose and Moo
  // install its accessors again in the subclass): it names `name`.
  for (std::string& name : names)
    if (name.starts_with('+')) name.erase(0, 1);
  // A lone `+` becomes empty once its prefix is removed, so empty names are dropped only after
  // that step.
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  return names;
}

// Uses the same innermost-first lookup as `names_in_loops`, so both answer for the same loop. The
// span is set where `take_array_names` supplied the names; otherwise the result is whatever
// `written` holds, usually nullopt.
std::optional<base::ByteSpan> loop_names_written(const parser::Node& node, const std::vector<LoopNames>& loops) {
  const auto* var = node.kind.get_if<Variable>();
  if (!var || var->sigil != "$") return std::nullopt;
  for (auto it = loops.rbegin(); it != loops.rend(); ++it)
    if (it->variable == var->name) return it->written;
  return std::nullopt;
}

// Fills in a loop whose list was computed, when that list is a single array with known contents.
// Names already read from a literal list are left alone, and a list with more than one element is
// not resolved, since only part of it would be known.
void take_array_names(LoopNames& loop, const parser::Node& list,
                      const std::unordered_map<std::string, std::pair<std::vector<std::string>, base::ByteSpan>>& arrays) {
  if (loop.names) return;
  const parser::Node* at = &list;
  // `for ((@NAMES))`: the parentheses hold the one array
  while (const auto* paren = at->kind.get_if<ArrayLiteral>()) {
    if (paren->elements.size() != 1) return;
    at = &paren->elements.front();
  }
  const auto* v = at->kind.get_if<Variable>();
  if (!v || v->sigil != "@") return;
  const auto it = arrays.find(v->name);
  if (it == arrays.end()) return;
  // Names and span are set together, so that `loop_names_written` points at the text these names
  // came from.
  loop.names = it->second.first;
  loop.written = it->second.second;
}

// For an attribute `x` the results are `_build_x`, `has_x` and `clear_x`. An option that is
// neither `builder` nor `predicate` is treated as the clearer.
std::string flag_method_name(std::string_view option, std::string_view attr) {
  if (option == "builder") return "_build_" + std::string(attr);
  const std::string_view verb = option == "predicate" ? "has" : "clear";
  // A private attribute keeps its underscore in front: `_x` gives `_has_x`, where the public form
  // would give `has__x`. The builder above makes no such exception, so `_x` has `_build__x`.
  if (!attr.empty() && attr.front() == '_') return "_" + std::string(verb) + std::string(attr);
  return std::string(verb) + "_" + std::string(attr);
}

namespace {

// `isa => InstanceOf['X'], writer => 'w'`: a type library's constraint has
// the prototype `;$`, so perl gives it the bracketed parameters alone and
// the pairs after it stay options of `has`. The parser, not knowing the
// prototype, hands the rest of the list to the call. A call of a capitalised
// word without parentheses whose first argument is the `[...]` is read so.
bool swallows_options(const parser::Node& value) {
  const auto* call = value.kind.get_if<parser::kinds::FunctionCall>();
  // With fewer than two arguments nothing follows the bracketed parameters, so there are no
  // options to recover.
  if (!call || call->args.size() < 2 || call->name.empty() || call->name.front() < 'A' || call->name.front() > 'Z')
    return false;
  const parser::Node* first = &call->args.front();
  // In `InstanceOf['A'] | InstanceOf['B']` the first argument can be the whole expression `['A'] |
  // InstanceOf['B']`, so the leftmost operand decides whether the call begins with a bracket.
  while (const auto* b = first->kind.get_if<parser::kinds::Binary>()) {
    if (b->op == "," || !b->left) return false;
    first = b->left.get();
  }
  // no parentheses: the call ends where its last argument ends
  return first->kind.is<parser::kinds::ArrayLiteral>() && first->location.start > value.location.start &&
         value.location.end == call->args.back().location.end;
}

} // namespace

std::optional<ImportedRole> imported_role(std::string_view module) {
  if (module == "CLI::Osprey") return ImportedRole{"CLI::Osprey::Role", "option"};
  return std::nullopt;
}

// Returns the options in one of two shapes: `hash` when they are a single hash literal usable as
// it stands, otherwise `flat`. `names` and `hash` point into `args`, which must outlive the
// result; `flat` holds copies.
HasCall read_has_call(const std::vector<parser::Node>& args) {
  HasCall out;
  if (args.empty()) return out;
  out.names = &args.front();
  if (args.size() < 2) return out;
  const auto* hash = args[1].kind.get_if<HashLiteral>();
  if (hash && args.size() == 2 &&
      std::none_of(hash->pairs.begin(), hash->pairs.end(), [](const auto& kv) { return swallows_options(kv.second); })) {
    out.hash = &hash->pairs;
    return out;
  }
  std::vector<const parser::Node*> items;
  // Puts back the pairs a type call took in: `isa => InstanceOf['X'], writer => 'w'` becomes the
  // four items `isa`, the call, `writer` and `'w'`, so that stepping by two pairs them correctly.
  const auto push_item = [&items](const parser::Node& item) {
    items.push_back(&item);
    if (swallows_options(item)) {
      const auto& rest = item.kind.get_if<parser::kinds::FunctionCall>()->args;
      for (std::size_t i = 1; i < rest.size(); ++i)
        parser::for_each_list_item(rest[i], [&items](const parser::Node& r) {
          items.push_back(&r);
          return true;
        });
    }
    return true;
  };
  // Pairs of literal keys and their values out of the flat argument list.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A lone hash gets here only when one of its values swallowed options. It is flattened so that
    // the recovered pairs line up with its own.
    if (const auto* h = args[i].kind.get_if<HashLiteral>(); h && args.size() == 2) {
      for (const auto& [key, value] : h->pairs) {
        items.push_back(&key);
        push_item(value);
      }
    } else {
      parser::for_each_list_item(args[i], push_item);
    }
  }
  // The bound `i + 1` leaves out a last key that has no value.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const parser::Node& key = *items[i];
    // Once a key is computed, the pairing of what follows can't be relied on, so reading stops and
    // the pairs found so far are kept.
    if (!key.kind.is<String>() && !key.kind.is<Identifier>()) break;
    // Works on a copy, because the cut on the next line would otherwise alter the parsed tree.
    // Only the bracketed parameters stay; the other arguments are already items of their own.
    parser::Node value = *items[i + 1];
    if (swallows_options(value)) value.kind.get_if<parser::kinds::FunctionCall>()->args.resize(1);
    out.flat.emplace_back(key, std::move(value));
  }
  return out;
}

// Checks each segment between `::` as an ASCII word. `A::B` passes; `A::` and `::A` fail because
// one segment is empty.
bool is_package_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t sep = text.find("::", pos);
    const std::string_view seg = text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (seg.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(seg[0])) return false;
    for (char c : seg)
      if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    if (sep == std::string_view::npos) return true;
    pos = sep + 2;
  }
}

std::optional<std::uint64_t> parse_unsigned_index(std::string_view text) {
  return base::parse_unsigned_decimal(text);
}

// Without a space `find` returns npos and the whole text is kept. The view refers to the caller's
// text.
std::string_view use_module_name(std::string_view module) { return module.substr(0, module.find(' ')); }

// `-base` sets the parent to Mojo::Base even after a class name, while a class name counts only if
// no parent is set yet, so the first of several wins. Other words starting with `-` are ignored.
MojoBaseImport read_mojo_base_import(const std::vector<std::string>& args) {
  MojoBaseImport out;
  for (const std::string& arg : args) {
    for (const std::string& word : expand_symbol_list(arg)) {
      if (word == "-base") out.parent = "Mojo::Base";
      else if (word == "-role") out.role = true;
      else if (!word.empty() && word[0] != '-' && is_package_name(word) && !out.parent) out.parent = word;
    }
  }
  return out;
}

// Reads the import arguments as a flat run of tokens, with brackets and commas as tokens of their
// own. `My::X => { isa => 'My::Y', fields => ['a', 'b'] }` gives the class `My::X` with parent
// `My::Y` and methods `Fields`, `a` and `b`. The token views refer into `args`.
std::vector<ExceptionClassDecl> read_exception_class_import(const std::vector<std::string>& args) {
  std::vector<std::string_view> t;
  t.reserve(args.size());
  for (const std::string& arg : args)
    if (const auto s = base::trim(arg, base::unicode_white_space); !s.empty()) t.push_back(s);
  const auto opens = [](std::string_view s) { return s == "{" || s == "+{" || s == "[" || s == "("; };
  const auto closes = [](std::string_view s) { return s == "}" || s == "]" || s == ")"; };
  // A literal word or quote-word list; a variable or an interpolating
  // string is decided at run time.
  const auto words = [](std::string_view s) -> std::vector<std::string> {
    if (s.find_first_of("$@") != std::string_view::npos) return {};
    return expand_symbol_list(s);
  };
  // The words of one value starting at `i` (a word, or a bracketed list of
  // them); `i` moves past it.
  const auto value_words = [&](std::size_t& i) {
    std::vector<std::string> out;
    if (i >= t.size()) return out;
    if (!opens(t[i])) {
      out = words(t[i++]);
      return out;
    }
    // Counts brackets so that `i` ends after the matching close. Words nested deeper than the
    // first level are passed over, and running out of tokens also ends the loop.
    int depth = 0;
    do {
      if (opens(t[i])) ++depth;
      else if (closes(t[i])) --depth;
      else if (depth == 1 && t[i] != "," && t[i] != "=>")
        for (auto& w : words(t[i])) out.push_back(std::move(w));
      ++i;
    } while (i < t.size() && depth > 0);
    return out;
  };
  std::vector<ExceptionClassDecl> out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == "," || t[i] == "=>" || t[i] == "(" || t[i] == ")") {
      ++i;
      continue;
    }
    if (opens(t[i]) || closes(t[i])) return out; // not the list the import reads
    const auto names = words(t[i++]);
    ExceptionClassDecl decl;
    // An unusable name leaves `decl.name` empty instead of stopping, so that the option block
    // after it is still consumed and the next class starts at the right token.
    if (names.size() == 1 && is_package_name(names.front())) decl.name = names.front();
    while (i < t.size() && t[i] == "=>") ++i;
    // Records that the key was present, not that a parent was found. With `isa => $base` no parent
    // is known, and assuming the default base would be wrong.
    bool isa_given = false;
    if (i < t.size() && (t[i] == "{" || t[i] == "+{")) {
      ++i;
      while (i < t.size() && t[i] != "}") {
        if (t[i] == "," || t[i] == "=>") {
          ++i;
          continue;
        }
        const std::string key = normalize_literal(t[i++]);
        while (i < t.size() && t[i] == "=>") ++i;
        const auto value = value_words(i);
        if (key == "isa") {
          isa_given = true;
          for (const auto& parent : value)
            if (is_package_name(parent)) decl.parents.push_back(parent);
        } else if (key == "description") {
          decl.methods.emplace_back("description");
        } else if (key == "fields" && !value.empty()) {
          decl.methods.emplace_back("Fields");
          for (const auto& field : value) decl.methods.push_back(field);
        } else if (key == "defaults") {
          decl.methods.emplace_back("_defaults");
        }
      }
      // If the tokens ended before the brace, this puts `i` one past the end, which the loop
      // conditions still handle.
      ++i; // the closing brace
    }
    if (decl.name.empty()) continue;
    // The default parent applies only when `isa` was absent. A class whose given `isa` names no
    // literal package has no parents and is left out on the next line.
    if (!isa_given) decl.parents.emplace_back("Exception::Class::Base");
    if (!decl.parents.empty()) out.push_back(std::move(decl));
  }
  return out;
}

// Lists the methods one accessor maker creates for one name. An unknown maker or an empty name
// gives none.
std::vector<std::string> formfu_maker_methods(std::string_view maker, std::string_view name) {
  const std::string n(name);
  if (n.empty()) return {};
  if (maker == "mk_inherited_accessors") return {n, n + "_no_inherit"};
  if (maker == "mk_inherited_merging_accessors") return {n, n + "_no_inherit", "add_" + n};
  if (maker == "mk_output_accessors" || maker == "mk_attr_accessors") return {n, n + "_xml", n + "_loc"};
  if (maker == "mk_attr_bool_accessors") return {n};
  if (maker != "mk_attrs" && maker != "mk_add_attrs" && maker != "mk_del_attrs") return {};
  std::vector<std::string> bases{n};
  // Names ending in `attributes` also get a short form: the ten letters are replaced by `attrs`,
  // so `container_attributes` adds `container_attrs`.
  if (n.ends_with("attributes")) bases.push_back(n.substr(0, n.size() - 10) + "attrs");
  std::vector<std::string_view> prefixes;
  if (maker == "mk_attrs") prefixes = {"", "add_", "del_"};
  else prefixes = {maker == "mk_add_attrs" ? "add_" : "del_"};
  std::vector<std::string> out;
  // Combines each prefix, base and suffix. `mk_add_attrs` with `attributes` gives six names, from
  // `add_attributes` to `add_attrs_loc`; with `title` it gives three.
  for (const std::string_view prefix : prefixes)
    for (const auto& base : bases)
      for (const std::string_view suffix : {"", "_xml", "_loc"}) {
        // mk_attrs wraps NAME_loc but never adds it (its shortcut's it does)
        if (maker == "mk_attrs" && prefix.empty() && base == n && suffix == "_loc") continue;
        out.push_back(std::string(prefix) + base + std::string(suffix));
      }
  return out;
}

// A bare `ISA` matches whatever the package, since it is relative to the current one. A qualified
// name must match: `Foo::ISA` needs `Foo`. `::ISA` means `main`, and an empty `package` counts as
// `main` too.
bool is_package_isa_name(std::string_view name, std::string_view package) {
  if (name == "ISA") return true;
  if (!name.ends_with("::ISA")) return false;
  std::string_view qualifier = name.substr(0, name.size() - 5);
  if (qualifier.empty()) qualifier = "main";
  return qualifier == package || (qualifier == "main" && package.empty());
}

} // namespace vandrel::semantic::classes
