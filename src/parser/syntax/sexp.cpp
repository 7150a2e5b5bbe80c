// The S-expression dump of a syntax tree. Each node expands into a sequence of
// literal text pieces and references to child nodes; an explicit stack drives
// the expansion, so the depth of the tree costs heap, not machine stack.
#include "parser/syntax/sexp.hpp"

#include "base/utf8.hpp"
#include "parser/syntax/escapes.hpp"

#include <array>
#include <cstdio>

#include <utf8proc.h>

namespace vandrel::parser {

namespace {

using kinds::NodeList;

// --- character forms -----------------------------------------------------------

void append_hex_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

using base::append_utf8;

// Grapheme_Extend. utf8proc's Extend boundary class also holds the five emoji
// skin-tone modifiers, which are ordinary printable symbols.
bool is_grapheme_extend(char32_t c) {
  if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

bool is_printable(char32_t c) {
  // ASCII is settled by range, without a table lookup. The blank 0x20 counts as printable here,
  // while other spaces, such as U+00A0, fall under the ZS category below and do not.
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  // The category comes from the tables of the linked utf8proc. A code point those tables hold as
  // unassigned (CN) is escaped, so moving to a library with newer tables can change the dump of
  // the same source.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_CC:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_CS:
  case UTF8PROC_CATEGORY_CO:
  case UTF8PROC_CATEGORY_CN:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP:
  case UTF8PROC_CATEGORY_ZS:
    return false;
  default:
    return !is_grapheme_extend(c);
  }
}

// Quoted form: regex parts, heredoc delimiter and content, format bodies.
// Malformed UTF-8 reads as U+FFFD so the dump itself stays valid UTF-8.
void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  // The index moves by the decoded length at the end of the body, so the loop relies on
  // `decode_utf8` reporting at least one byte for each position.
  for (std::size_t i = 0; i < s.size();) {
    const base::Utf8Char ch = base::decode_utf8(s, i);
    if (const auto escape = short_escape(ch.cp, {.nul = true}); !escape.empty()) out += escape;
    else if (!is_printable(ch.cp)) append_hex_escape(out, ch.cp);
    else if (ch.cp == 0xFFFD) append_utf8(out, ch.cp);
    else out.append(s.substr(i, ch.len));
    i += ch.len;
  }
  out += '"';
}

// Escaped form (error messages, data-section bodies): ASCII only.
void append_escaped(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const base::Utf8Char ch = base::decode_utf8(s, i);
    if (const auto escape = short_escape(ch.cp, {.single_quote = true}); !escape.empty()) out += escape;
    else if (ch.cp >= 0x20 && ch.cp <= 0x7E) out += static_cast<char>(ch.cp);
    else append_hex_escape(out, ch.cp);
    i += ch.len;
  }
}

// String-literal form: backslashes doubled, double quotes escaped, nothing else.
void append_string_literal(std::string& out, std::string_view s) {
  // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
  // above, so none can be taken for a backslash or a quote. Newlines and other control characters
  // are copied raw. The text `a"b\` becomes `a\"b\\`.
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
}

// --- pieces -------------------------------------------------------------------

struct Piece {
  // Borrowed from the tree, which must stay alive and unchanged while the piece waits. When this
  // is set, `text` is empty and is not read.
  const Node* node = nullptr; // a child still to expand, or null for `text`
  std::string text;
};

// Collects the pieces of one node's form, merging adjacent texts.
class Pieces {
public:
  // Keeps a reference to the caller's vector and appends to whatever it already holds, so the
  // caller clears it before each node.
  explicit Pieces(std::vector<Piece>& out) : out_(out) {}

  // The text piece at the end, opened first if the list is empty or ends in a child. The reference
  // is good only until the next piece is pushed, since that may move the vector's storage; callers
  // that hold it must finish writing before they call `node`.
  std::string& tail() {
    if (out_.empty() || out_.back().node) out_.push_back({});
    return out_.back().text;
  }
  Pieces& text(std::string_view s) {
    // Skipping empty text keeps `tail` from opening a piece with nothing in it after a child.
    if (!s.empty()) tail() += s;
    return *this;
  }
  // A null required child (never built by the parser) prints nothing.
  Pieces& node(const Child& c) {
    if (c) node(*c);
    return *this;
  }
  Pieces& node(const Node& n) {
    // Records the child without expanding it. That is what keeps `expand` from recursing: the
    // child's own form is produced later, by the loop in `to_sexp`.
    out_.push_back({&n, {}});
    return *this;
  }
  // List form: node forms joined by one blank.
  Pieces& list(const NodeList& nodes) {
    // An empty list adds nothing, so a form that writes its head and a blank first keeps that
    // blank: an empty block prints as `(block )`.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i) text(" ");
      node(nodes[i]);
    }
    return *this;
  }
  Pieces& joined(const std::vector<std::string>& texts, std::string_view sep) {
    // The separator depends on position, not on content, so an empty item still shows: `a`, an
    // empty text and `b` joined by `,` give `a,,b`.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) text(sep);
      text(texts[i]);
    }
    return *this;
  }
  Pieces& quoted(std::string_view s) {
    append_quoted(tail(), s);
    return *this;
  }
  Pieces& escaped(std::string_view s) {
    append_escaped(tail(), s);
    return *this;
  }

private:
  std::vector<Piece>& out_;
};

// --- forms of each kind -----------------------------------------------------------

const Node* unwrapped_named_sub(const Node& statement) {
  // Gives the subroutine node inside an expression statement, or null when the statement is of
  // another kind, is empty, or holds an anonymous subroutine. The pointer is borrowed from the
  // tree.
  const auto* es = statement.kind.get_if<kinds::ExpressionStatement>();
  if (!es || !es->expression) return nullptr;
  const auto* sub = es->expression->kind.get_if<kinds::Subroutine>();
  return sub && sub->name ? es->expression.get() : nullptr;
}

void attribute_suffix(Pieces& p, const std::vector<std::string>& attributes) {
  if (attributes.empty()) return;
  p.text(" (attributes ").joined(attributes, " ").text(")");
}

void attrlist(Pieces& p, const std::vector<std::string>& attributes) {
  if (attributes.empty()) return;
  p.text("(attrlist ");
  // Only the number of attributes shows, not their names, and no blank separates them: two
  // attributes give `(attribute (attribute_name))` twice in a row inside `(attrlist ...)`.
  for (std::size_t i = 0; i < attributes.size(); ++i) p.text("(attribute (attribute_name))");
  p.text(")");
}

void expand(const kinds::Program& k, Pieces& p) {
  p.text("(source_file ");
  for (std::size_t i = 0; i < k.statements.size(); ++i) {
    if (i) p.text(" ");
    const Node& s = k.statements[i];
    // A named subroutine at the top level prints without its `expression_statement` wrapper.
    // Blocks go through `list`, which does not unwrap, so the same statement inside a block keeps
    // the wrapper.
    const Node* sub = unwrapped_named_sub(s);
    p.node(sub ? *sub : s);
  }
  p.text(")");
}
void expand(const kinds::ExpressionStatement& k, Pieces& p) {
  p.text("(expression_statement ").node(k.expression).text(")");
}
void expand(const kinds::VariableDeclaration& k, Pieces& p) {
  p.text("(").text(k.declarator).text("_declaration ").node(k.variable);
  attribute_suffix(p, k.attributes);
  // No blank goes before the initializer: with declarator `my`, sigil `$`, name `x` and the number
  // 1, the form is `(my_declaration (variable $ x)(number 1))`. The list declaration below does
  // the same.
  p.node(k.initializer).text(")");
}
void expand(const kinds::VariableListDeclaration& k, Pieces& p) {
  p.text("(").text(k.declarator).text("_declaration (").list(k.variables).text(")");
  attribute_suffix(p, k.attributes);
  p.node(k.initializer).text(")");
}
void expand(const kinds::NestedVariableList& k, Pieces& p) {
  p.text("(nested_variable_list ").list(k.items).text(")");
}
void expand(const kinds::Variable& k, Pieces& p) {
  p.text("(variable ").text(k.sigil).text(" ").text(k.name).text(")");
}
void expand(const kinds::VariableWithAttributes& k, Pieces& p) {
  // This form has no head word, and its attributes clause is written even when the list is empty,
  // unlike `attribute_suffix`.
  p.text("(").node(k.variable).text(" (attributes ").joined(k.attributes, " ").text("))");
}
void expand(const kinds::Assignment& k, Pieces& p) {
  std::string& t = p.tail();
  t += "(assignment_";
  // Each `=` in the operator is spelled `assign` and the other characters stay: `=` gives
  // `assignment_assign`, `//=` gives `assignment_//assign`. All writes through `t` come before the
  // first `node` call, which would invalidate it.
  for (char c : k.op) {
    if (c == '=') t += "assign";
    else t += c;
  }
  t += ' ';
  p.node(k.lhs).text(" ").node(k.rhs).text(")");
}
void expand(const kinds::Binary& k, Pieces& p) {
  // The head word is a temporary string. `text` copies it before the full expression ends, so no
  // view of it outlives it.
  p.text("(").text(format_binary_operator(k.op)).text(" ").node(k.left).text(" ").node(k.right).text(")");
}
void expand(const kinds::Ternary& k, Pieces& p) {
  p.text("(ternary ").node(k.condition).text(" ").node(k.then_expr).text(" ").node(k.else_expr).text(")");
}
void expand(const kinds::Unary& k, Pieces& p) {
  p.text("(").text(format_unary_operator(k.op)).text(" ").node(k.operand).text(")");
}
void expand(const kinds::Diamond&, Pieces& p) { p.text("(diamond)"); }
void expand(const kinds::Ellipsis&, Pieces& p) { p.text("(ellipsis)"); }
void expand(const kinds::Undef&, Pieces& p) { p.text("(undef)"); }
void expand(const kinds::Readline& k, Pieces& p) {
  if (k.filehandle) p.text("(readline ").text(*k.filehandle).text(")");
  else p.text("(readline)");
}
void expand(const kinds::Glob& k, Pieces& p) { p.text("(glob ").text(k.pattern).text(")"); }
void expand(const kinds::Typeglob& k, Pieces& p) { p.text("(typeglob ").text(k.name).text(")"); }
void expand(const kinds::Number& k, Pieces& p) { p.text("(number ").text(k.value).text(")"); }
void expand(const kinds::String& k, Pieces& p) {
  std::string& t = p.tail();
  // The quotes belong to this literal text, because `append_string_literal` adds none of its own,
  // unlike `append_quoted`.
  t += k.interpolated ? "(string_interpolated \"" : "(string \"";
  append_string_literal(t, k.value);
  t += "\")";
}
void expand(const kinds::Heredoc& k, Pieces& p) {
  // The first match wins, so the order sets the precedence: a command heredoc prints as
  // `heredoc_command` even when it is also indented or interpolated, and the combined case must
  // come before the two single ones.
  std::string_view word = k.command                     ? "heredoc_command"
                          : k.indented && k.interpolated ? "heredoc_indented_interpolated"
                          : k.indented                   ? "heredoc_indented"
                          : k.interpolated               ? "heredoc_interpolated"
                                                         : "heredoc";
  p.text("(").text(word).text(" ").quoted(k.delimiter).text(" ").quoted(k.content).text(")");
}
void expand(const kinds::ArrayLiteral& k, Pieces& p) { p.text("(array ").list(k.elements).text(")"); }
void expand(const kinds::HashLiteral& k, Pieces& p) {
  p.text("(hash ");
  for (std::size_t i = 0; i < k.pairs.size(); ++i) {
    if (i) p.text(" ");
    // Each pair gets parentheses of its own with no head word, so one pair reads `(hash ((string
    // "a") (number 1)))`.
    p.text("(").node(k.pairs[i].first).text(" ").node(k.pairs[i].second).text(")");
  }
  p.text(")");
}
void expand(const kinds::Block& k, Pieces& p) { p.text("(block ").list(k.statements).text(")"); }
void expand(const kinds::Eval& k, Pieces& p) { p.text("(eval ").node(k.block).text(")"); }
void expand(const kinds::Do& k, Pieces& p) { p.text("(do ").node(k.block).text(")"); }
void expand(const kinds::Defer& k, Pieces& p) { p.text("(defer ").node(k.block).text(")"); }
void expand(const kinds::Try& k, Pieces& p) {
  // The `try` form closes right after its body. The catch and finally forms follow as siblings,
  // not children, so this one node can print several forms in a row: `(try ...) (catch $e ...)
  // (finally ...)`.
  p.text("(try ").node(k.body).text(")");
  for (const auto& [var, block] : k.catch_blocks) {
    p.text(" (catch ");
    if (var) p.text(*var).text(" ");
    p.node(block).text(")");
  }
  if (k.finally_block) p.text(" (finally ").node(k.finally_block).text(")");
}
void expand(const kinds::If& k, Pieces& p) {
  // The keyword stored in the node is the head word, with `if` as the default. The explicit view
  // gives both arms of the conditional one type.
  p.text("(").text(k.keyword ? std::string_view(*k.keyword) : "if").text(" ");
  // The closing parenthesis ends the form before any branch is added, so the `elsif` and `else`
  // forms stand beside it.
  p.node(k.condition).text(" ").node(k.then_branch).text(")");
  for (const auto& [cond, block] : k.elsif_branches) p.text(" (elsif ").node(cond).text(" ").node(block).text(")");
  if (k.else_branch) p.text(" (else ").node(k.else_branch).text(")");
}
void expand(const kinds::LabeledStatement& k, Pieces& p) {
  p.text("(labeled_statement ").text(k.label).text(" ").node(k.statement).text(")");
}
void expand(const kinds::While& k, Pieces& p) {
  p.text("(").text(k.keyword ? std::string_view(*k.keyword) : "while").text(" ");
  p.node(k.condition).text(" ").node(k.body).text(")");
  if (k.continue_block) p.text(" (continue ").node(k.continue_block).text(")");
}
void expand(const kinds::Tie& k, Pieces& p) {
  p.text("(tie ").node(k.variable).text(" ").node(k.package);
  // Each argument brings its own leading blank, so a `tie` without extra arguments leaves no blank
  // before the closing parenthesis, as `list` would.
  for (const Node& a : k.args) p.text(" ").node(a);
  p.text(")");
}
void expand(const kinds::Untie& k, Pieces& p) { p.text("(untie ").node(k.variable).text(")"); }
void expand(const kinds::For& k, Pieces& p) {
  // An absent clause prints as `()`, so the three positions can be told apart: a loop with no
  // clauses and an empty body gives `(for () () () (block ))`.
  auto clause = [&](const OptionalChild& c) {
    if (c) p.node(*c);
    else p.text("()");
  };
  p.text("(for ");
  clause(k.init);
  p.text(" ");
  clause(k.condition);
  p.text(" ");
  clause(k.update);
  p.text(" ").node(k.body).text(")");
  if (k.continue_block) p.text(" (continue ").node(k.continue_block).text(")");
}
void expand(const kinds::Foreach& k, Pieces& p) {
  p.text("(foreach ").node(k.variable).text(" ").node(k.list).text(" ").node(k.body);
  // Here the continue block sits inside the form and has no `(continue ...)` around it, unlike in
  // `For` and `While`.
  if (k.continue_block) p.text(" ").node(k.continue_block);
  p.text(")");
}
void expand(const kinds::Given& k, Pieces& p) { p.text("(given ").node(k.expr).text(" ").node(k.body).text(")"); }
void expand(const kinds::When& k, Pieces& p) { p.text("(when ").node(k.condition).text(" ").node(k.body).text(")"); }
void expand(const kinds::Default& k, Pieces& p) { p.text("(default ").node(k.body).text(")"); }
void expand(const kinds::StatementModifier& k, Pieces& p) {
  p.text("(statement_modifier_").text(k.modifier).text(" ");
  p.node(k.statement).text(" ").node(k.condition).text(")");
}
void expand(const kinds::Subroutine& k, Pieces& p) {
  if (!k.name) {
    p.text("(anonymous_subroutine_expression ");
    attrlist(p, k.attributes);
    // The three children follow each other without blanks, and an absent one leaves no trace.
    p.node(k.prototype).node(k.signature).node(k.body).text(")");
    return;
  }
  // A named subroutine prints its attributes and whether it has a prototype;
  // its signature is never printed.
  p.text("(sub ").text(*k.name);
  for (const auto& a : k.attributes) p.text(" :").text(a);
  // The blank before the body comes only with a prototype: `(sub f ((prototype)) (block ))`
  // against `(sub f ()(block ))`.
  if (k.prototype) p.text(" (").node(k.prototype).text(") ");
  else p.text(" ()");
  p.node(k.body).text(")");
}
void expand(const kinds::Prototype&, Pieces& p) { p.text("(prototype)"); }
void expand(const kinds::Signature& k, Pieces& p) { p.text("(signature ").list(k.parameters).text(")"); }
void expand(const kinds::MandatoryParameter& k, Pieces& p) {
  p.text("(mandatory_parameter ").node(k.variable).text(")");
}
void expand(const kinds::OptionalParameter& k, Pieces& p) {
  p.text("(optional_parameter ").node(k.variable).text(" ").node(k.default_value).text(")");
}
void expand(const kinds::SlurpyParameter& k, Pieces& p) { p.text("(slurpy_parameter ").node(k.variable).text(")"); }
void expand(const kinds::NamedParameter& k, Pieces& p) { p.text("(named_parameter ").node(k.variable).text(")"); }
void expand(const kinds::Method& k, Pieces& p) {
  // The method's name is not printed; the fixed `(bareword)` stands in its place.
  p.text("(method_declaration_statement (bareword)");
  if (k.signature) p.text(" ").node(k.signature);
  if (!k.attributes.empty()) {
    p.text(" ");
    attrlist(p, k.attributes);
  }
  p.text(" (block ");
  // The form writes `(block ` itself, so a `Block` body contributes just its statements; passing
  // the node on would print the word twice. Any other body is placed whole inside that wrapper,
  // and a null one leaves `(block )`.
  const auto* block = k.body ? k.body->kind.get_if<kinds::Block>() : nullptr;
  if (block) p.list(block->statements);
  else p.node(k.body);
  p.text("))");
}
void expand(const kinds::Return& k, Pieces& p) {
  if (k.value) p.text("(return ").node(k.value).text(")");
  else p.text("(return)");
}
void expand(const kinds::LoopControl& k, Pieces& p) {
  p.text("(").text(k.op);
  if (k.label) p.text(" ").text(*k.label);
  p.text(")");
}
void expand(const kinds::Goto& k, Pieces& p) { p.text("(goto ").node(k.target).text(")"); }
void expand(const kinds::MethodCall& k, Pieces& p) {
  p.text("(method_call ").node(k.object).text(" ").text(k.method).text(" (").list(k.args).text("))");
}

// Builtins the dump names; every other call prints without its name.
constexpr std::array<std::string_view, 20> kNamedCalls = {
    "die",  "say",  "pop",  "map",   "ref",   "open",  "warn",   "push",   "sort",    "grep",
    "keys", "each", "bless", "shift", "print", "printf", "values", "scalar", "unshift", "defined",
};

void expand(const kinds::FunctionCall& k, Pieces& p) {
  bool named = false;
  // The whole name must match, case included. A listed builtin prints its name and always an
  // argument list, so `shift` alone gives `(call shift ())`. Any other call hides its name, and
  // its head word depends on whether it has arguments.
  for (std::string_view n : kNamedCalls) named = named || n == k.name;
  if (named) p.text("(call ").text(k.name).text(" (").list(k.args).text("))");
  else if (k.args.empty()) p.text("(function_call_expression (function))");
  else p.text("(ambiguous_function_call_expression (function) ").list(k.args).text(")");
}
void expand(const kinds::IndirectCall& k, Pieces& p) {
  p.text("(indirect_call ").text(k.method).text(" ").node(k.object).text(" (").list(k.args).text("))");
}
void expand(const kinds::Regex& k, Pieces& p) {
  p.text("(regex ").quoted(k.pattern).text(" ");
  // `Some(...)` and `None` keep an empty replacement apart from an absent one: the first prints
  // `Some("")`.
  if (k.replacement) p.text("Some(").quoted(*k.replacement).text(")");
  else p.text("None");
  p.text(" ").quoted(k.modifiers);
  if (k.has_embedded_code) p.text(" (risk:code)");
  p.text(")");
}
void expand(const kinds::Match& k, Pieces& p) {
  // The nested regex form has two parts, pattern and modifiers, without the replacement slot that
  // `Regex` prints. The risk mark goes inside it, before the two closing parentheses.
  p.text(k.negated ? "(not_match " : "(match ").node(k.expr).text(" (regex ");
  p.quoted(k.pattern).text(" ").quoted(k.modifiers);
  if (k.has_embedded_code) p.text(" (risk:code)");
  p.text("))");
}
// `s///` and `tr///`: the operand, both parts and the modifiers, then the flags.
void expand_two_parts(std::string_view head, const Child& expr, std::string_view first, std::string_view second,
                      std::string_view modifiers, bool embedded_code, bool negated, Pieces& p) {
  // `head` must bring its own opening parenthesis and trailing blank.
  p.text(head).node(expr).text(" ");
  p.quoted(first).text(" ").quoted(second).text(" ").quoted(modifiers);
  if (embedded_code) p.text(" (risk:code)");
  if (negated) p.text(" (negated)");
  p.text(")");
}
void expand(const kinds::Substitution& k, Pieces& p) {
  expand_two_parts("(substitution ", k.expr, k.pattern, k.replacement, k.modifiers, k.has_embedded_code, k.negated, p);
}
void expand(const kinds::Transliteration& k, Pieces& p) {
  // The constant `false` means a transliteration never carries the `(risk:code)` mark.
  expand_two_parts("(transliteration ", k.expr, k.search, k.replace, k.modifiers, false, k.negated, p);
}
void expand(const kinds::Package& k, Pieces& p) {
  p.text("(package ").text(k.name);
  if (k.version) p.text(" ").text(*k.version);
  if (k.block) p.text(" ").node(k.block);
  p.text(")");
}
void use_like(std::string_view head, const std::string& module, const std::vector<std::string>& args,
              bool filter_risk, Pieces& p) {
  // As in `expand_two_parts`, `head` includes the opening parenthesis and the blank. An empty
  // argument list drops its parentheses altogether.
  p.text(head).text(module);
  if (!args.empty()) p.text(" (").joined(args, " ").text(")");
  if (filter_risk) p.text(" (risk:filter)");
  p.text(")");
}
void expand(const kinds::Use& k, Pieces& p) { use_like("(use ", k.module, k.args, k.has_filter_risk, p); }
void expand(const kinds::No& k, Pieces& p) { use_like("(no ", k.module, k.args, k.has_filter_risk, p); }
void expand(const kinds::PhaseBlock& k, Pieces& p) { p.text("(").text(k.phase).text(" ").node(k.block).text(")"); }
void expand(const kinds::DataSection& k, Pieces& p) {
  p.text("(data_section ").text(k.marker);
  // A section with an empty body still prints `""`; one without a body ends after the marker.
  if (k.body) p.text(" \"").escaped(*k.body).text("\"");
  p.text(")");
}
void expand(const kinds::Class& k, Pieces& p) {
  p.text("(class ").text(k.name);
  if (!k.parents.empty()) p.text(" :isa(").joined(k.parents, ",").text(")");
  p.text(" ").node(k.body).text(")");
}
void expand(const kinds::Format& k, Pieces& p) {
  p.text("(format ").text(k.name).text(" ").quoted(k.body).text(")");
}
void expand(const kinds::Identifier& k, Pieces& p) { p.text("(identifier ").text(k.name).text(")"); }
void expand(const kinds::Error& k, Pieces& p) {
  p.text("(ERROR \"").escaped(k.text()).text("\"");
  // The partial child prints inside the `ERROR` form, expanded from the stack like any other
  // child.
  if (k.partial) p.text(" ").node(k.partial);
  p.text(")");
}
void expand(const kinds::MissingExpression&, Pieces& p) { p.text("(missing_expression)"); }
void expand(const kinds::MissingStatement&, Pieces& p) { p.text("(missing_statement)"); }
void expand(const kinds::MissingIdentifier&, Pieces& p) { p.text("(missing_identifier)"); }
void expand(const kinds::MissingBlock&, Pieces& p) { p.text("(missing_block)"); }
void expand(const kinds::UnknownRest&, Pieces& p) { p.text("(UNKNOWN_REST)"); }

std::string with_blanks_as_underscores(std::string_view prefix, std::string_view op) {
  std::string out(prefix);
  // A blank ends the head word in the dump, so an operator containing one must not bring it in: `x
  // y` with the prefix `binary_` becomes `binary_x_y`.
  for (char c : op) out += c == ' ' ? '_' : c;
  return out;
}

} // namespace

std::string format_binary_operator(std::string_view op) {
  // Only these two exact texts have words of their own; a plain `->` falls through to `binary_->`.
  if (op == "->{}") return "arrow_hash_deref";
  if (op == "->[]") return "arrow_array_deref";
  return with_blanks_as_underscores("binary_", op);
}

std::string format_unary_operator(std::string_view op) {
  // Both spellings share one head word, so the dump does not show which one the source used.
  if (op == "!" || op == "not") return "unary_not";
  if (op == "\\") return "unary_ref";
  if (op == "~") return "unary_complement";
  return with_blanks_as_underscores("unary_", op);
}

std::string Node::to_sexp() const {
  std::string out;
  std::vector<Piece> stack{Piece{this, {}}};
  std::vector<Piece> scratch;
  while (!stack.empty()) {
    // The piece is moved out before the pop destroys its slot; a reference to the top would dangle
    // from the next line on.
    Piece piece = std::move(stack.back());
    stack.pop_back();
    if (!piece.node) {
      out += piece.text;
      continue;
    }
    // One scratch vector serves all nodes, to reuse its storage. Without the clear, the pieces of
    // the previous node would be printed again.
    scratch.clear();
    Pieces pieces(scratch);
    // The generic lambda hands over the concrete kind, so overload resolution picks the matching
    // `expand`; a new kind needs an overload of its own.
    piece.node->kind.visit([&](const auto& k) { expand(k, pieces); });
    // The leading text belongs right here; the rest waits on the stack in order.
    std::size_t first = 0;
    if (!scratch.empty() && !scratch.front().node) {
      out += scratch.front().text;
      first = 1;
    }
    // Pushed last to first, so that the first piece ends on top. For `a + b` the pieces are
    // `(binary_+ `, a, a blank, b and `)`: the head is already written, then `)`, b, the blank and
    // a are pushed, and a is expanded next. Counting `i` one above the index keeps the unsigned
    // value from wrapping below zero.
    for (std::size_t i = scratch.size(); i > first; --i) stack.push_back(std::move(scratch[i - 1]));
  }
  return out;
}

} // namespace vandrel::parser
