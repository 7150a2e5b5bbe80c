/*
 * Works out which package the expression before a method arrow belongs to, starting with a parsed
 * probe and ending with a plain text scan. resolve_method_receiver runs the steps in order: a
 * one-line program handed to the type layer, the variable's recorded type, the spelling of the
 * receiver, then the assignments above the cursor. A step that returns nullopt has no answer and
 * lets the next one run, while a ReceiverResolution ends the search, even one that says
 * unresolved. The assignment scan calls itself when one scalar is copied from another, with the
 * cursor moved up to the copy. It works on views into the query's text and recovers offsets from
 * them, so that text must stay alive and in place throughout.
 */
#include "ide/receivers/receiver_resolution.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/types/receiver_facts.hpp"

#include <algorithm>
#include <vector>

namespace vandrel::ide::receivers {

namespace kinds = parser::kinds;
using semantic::types::FactConfidence;
using semantic::types::PerlType;
using semantic::types::ReceiverKind;
using semantic::types::TypeEvidence;

namespace {

// The name only has to be one that real Perl code would not use, since the probe finds its own
// call in the parsed tree by this spelling.
constexpr std::string_view kReceiverProbeMethod = "__vndl_receiver_probe";

bool receiver_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool receiver_is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool receiver_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The end of the text counts as a boundary. An offset past the end, or one that lands inside a
// multi-byte UTF-8 character, does not.
bool receiver_on_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (at < text.size() && !base::is_utf8_continuation(static_cast<unsigned char>(text[at])));
}

// Quote and bracket tracking shared by the semicolon cut and the bless
// comma: runs of '...' or "..." with backslash escapes; three counters.
struct ReceiverDepthScan {
  base::QuoteState quotes;
  // The counters go negative on a closer without its opener. The semicolon cut asks for exactly
  // zero, while the bless comma search also accepts values below zero.
  int parens = 0, braces = 0, brackets = 0;

  // Feeds one byte; true when it stood outside quoted text.
  bool feed(char c) {
    // The quote state advances with each byte, so callers must feed the text from its start, in
    // order and without gaps; brackets inside quotes leave the counters alone.
    if (!quotes.outside(c)) return false;
    switch (c) {
    case '(': ++parens; break;
    case ')': --parens; break;
    case '{': ++braces; break;
    case '}': --braces; break;
    case '[': ++brackets; break;
    case ']': --brackets; break;
    default: break;
    }
    return true;
  }
};

// Turns the receiver into a tiny program and asks the type layer about it: for the prefix `$obj->`
// the source is `$obj->__vndl_receiver_probe();`. It needs an environment, because the snippet
// carries none of the document's declarations.
std::optional<ReceiverResolution> receiver_probe_rung(const ReceiverQuery& q) {
  if (!q.environment) return std::nullopt;
  // The bounds are checked first because substr throws when its start lies past the end, and the
  // subtraction below would wrap if the start were after the cursor.
  if (q.prefix_start > q.position || q.position > q.text.size()) return std::nullopt;
  if (!receiver_on_boundary(q.text, q.prefix_start) || !receiver_on_boundary(q.text, q.position)) return std::nullopt;
  // The offsets and the prefix must describe the same bytes; a query whose parts disagree is left
  // to the later steps.
  if (q.text.substr(q.prefix_start, q.position - q.prefix_start) != q.prefix) return std::nullopt;
  if (q.prefix.size() < 2 || !q.prefix.ends_with("->")) return std::nullopt;
  const std::string_view receiver = base::trim(q.prefix.substr(0, q.prefix.size() - 2), base::unicode_white_space);
  if (receiver.empty()) return std::nullopt;
  std::string source(receiver);
  source += "->";
  source += kReceiverProbeMethod;
  source += "();";
  const auto outcome = parser::parse(source);
  // A receiver cut out of its surroundings may not parse alone. A single parse error drops the
  // probe, so no class is drawn from a repaired tree.
  if (outcome.fatal || !outcome.errors.empty()) return std::nullopt;
  const parser::Node* call = method_call_named(outcome.tree, kReceiverProbeMethod);
  if (!call) return std::nullopt;
  semantic::types::ReceiverFactContext context;
  context.source = source;
  context.environment = q.environment;
  const auto fact = semantic::types::receiver_fact_for_method_call(*call, context);
  if (auto exact = exact_receiver_fact_evidence(fact)) {
    return ReceiverResolution::resolved(std::move(exact->second), exact->first);
  }
  return std::nullopt;
}

// Looks the scalar up without its sigil, so `$obj` is searched as `obj`. An object gives its
// package, and a reference is followed one level if its target is an object; the check for empty
// items comes before target() is asked.
std::optional<ReceiverResolution> receiver_type_rung(const ReceiverQuery& q, std::string_view receiver) {
  if (!q.environment || receiver.empty() || receiver[0] != '$') return std::nullopt;
  const PerlType* bound = q.environment->find_variable(receiver.substr(1));
  if (!bound) return std::nullopt;
  if (bound->is(PerlType::Tag::Object))
    return ReceiverResolution::resolved(bound->package, ReceiverEvidence::TypeEngine);
  if (bound->is(PerlType::Tag::Ref) && !bound->items.empty() && bound->target().is(PerlType::Tag::Object))
    return ReceiverResolution::resolved(bound->target().package, ReceiverEvidence::TypeEngine);
  return std::nullopt;
}

// The first "=" that is an assignment (not ==, !=, <=, >=, =>, =~).
std::size_t receiver_assignment_sign(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '=') continue;
    // Both neighbours are tested because either half of an operator can be the sign at hand: in
    // `==` the first is skipped for what follows it and the second for what precedes it. Compound
    // forms such as `||=` do pass, leaving the operator at the end of the left side.
    if (i > 0) {
      const char before = line[i - 1];
      if (before == '!' || before == '<' || before == '=' || before == '>') continue;
    }
    if (i + 1 < line.size()) {
      const char after = line[i + 1];
      if (after == '=' || after == '>' || after == '~') continue;
    }
    return i;
  }
  return std::string_view::npos;
}

// Just past the first semicolon outside quotes and brackets, or npos.
std::size_t receiver_top_level_semicolon_end(std::string_view text) {
  ReceiverDepthScan scan;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool outside = scan.feed(text[i]);
    // For `Foo->new(';');x` the semicolon at index 10 is quoted and inside parentheses, so the one
    // at index 13 matches and the result is 14.
    if (outside && text[i] == ';' && scan.parens == 0 && scan.braces == 0 && scan.brackets == 0) return i + 1;
  }
  return std::string_view::npos;
}

bool receiver_has_top_level_semicolon(std::string_view text) {
  return receiver_top_level_semicolon_end(text) != std::string_view::npos;
}

// Accepts `Foo` and `Foo::Bar`. Empty segments fail, which rules out `::Foo`, `Foo::` and
// `Foo::::Bar`, and so does a segment that starts with a digit or holds a single colon.
bool receiver_valid_class(std::string_view name) {
  if (name.empty()) return false;
  std::size_t from = 0;
  while (true) {
    const auto at = name.find("::", from);
    const std::string_view segment = name.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (segment.empty()) return false;
    const char first = segment[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
    if (!std::all_of(segment.begin(), segment.end(), receiver_is_ascii_word)) return false;
    if (at == std::string_view::npos) return true;
    from = at + 2;
  }
}

// Returns the class only when the whole statement is one bless with a quoted name as its second
// argument. Anything left over, such as `'Foo' . $suffix`, gives nullopt, since the name would
// then not be the full class.
std::optional<std::string> receiver_literal_bless_class(std::string_view statement) {
  std::string_view s = base::trim_start(statement, base::unicode_white_space);
  if (!s.starts_with("bless")) return std::nullopt;
  // Without this test a longer word such as `blessed` would be read as bless.
  if (s.size() > 5 && !receiver_is_blank(s[5]) && s[5] != '(') return std::nullopt;
  std::string_view rest = base::trim_start(s.substr(5), base::unicode_white_space);
  if (rest.empty()) return std::nullopt;
  bool paren = false;
  if (rest[0] == '(') {
    paren = true;
    rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
  }
  ReceiverDepthScan scan;
  std::size_t comma = std::string_view::npos;
  // Finds the comma after the first argument. In `bless({a => 1, b => 2}, 'Foo')` the opening
  // parenthesis is already removed, the comma after 1 is seen at brace depth 1 and skipped, and
  // the one after the closing brace is taken.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const bool outside = scan.feed(rest[i]);
    if (outside && rest[i] == ',' && scan.parens <= 0 && scan.braces <= 0 && scan.brackets <= 0) {
      comma = i;
      break;
    }
  }
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view after = base::trim_start(rest.substr(comma + 1), base::unicode_white_space);
  if (after.empty() || (after[0] != '\'' && after[0] != '"')) return std::nullopt;
  const char quote = after[0];
  const auto close = after.find(quote, 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = after.substr(1, close - 1);
  if (!receiver_valid_class(name)) return std::nullopt;
  std::string_view tail = base::trim_start(after.substr(close + 1), base::unicode_white_space);
  if (paren) {
    if (tail.empty() || tail[0] != ')') return std::nullopt;
    tail = base::trim_start(tail.substr(1), base::unicode_white_space);
  }
  if (!tail.empty() && tail[0] == ';') tail.remove_prefix(1);
  if (!base::trim(tail, base::unicode_white_space).empty()) return std::nullopt;
  return std::string(name);
}

// Looks for bless as a word of its own outside quotes, with a blank, `(` or `::` after it. Sigils
// before it mark a variable or sub of that name, and a `#` outside quotes ends the search.
bool receiver_has_dynamic_bless(std::string_view statement) {
  ReceiverDepthScan scan;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    if (!scan.feed(statement[i])) continue;
    if (statement[i] == '#') return false;
    if (statement.compare(i, 5, "bless") != 0) continue;
    if (i > 0) {
      const char before = statement[i - 1];
      if (receiver_is_ascii_word(before) || before == '$' || before == '%' || before == '&' || before == '@' ||
          before == '{')
        continue;
    }
    const std::size_t next = i + 5;
    if (next >= statement.size()) continue;
    const char after = statement[next];
    if (receiver_is_blank(after) || after == '(' ||
        (after == ':' && next + 1 < statement.size() && statement[next + 1] == ':'))
      return true;
  }
  return false;
}

std::optional<ReceiverResolution> receiver_classify_statement(std::string_view statement) {
  // The text before the first arrow must look like a class, so `Foo->new(1)` gives Foo while
  // `$class->new` does not. The method name is not examined.
  if (const auto arrow = statement.find("->"); arrow != std::string_view::npos) {
    const std::string_view before = base::trim(statement.substr(0, arrow), base::unicode_white_space);
    if (!before.empty() && (before.find("::") != std::string_view::npos || receiver_is_upper(before[0])))
      return ReceiverResolution::resolved(std::string(before), ReceiverEvidence::ConstructorAssignment);
  }
  // The literal form has to be tried first, because `bless {}, 'Foo'` would also satisfy the
  // dynamic test below.
  if (auto name = receiver_literal_bless_class(statement))
    return ReceiverResolution::resolved(std::move(*name), ReceiverEvidence::LiteralBless);
  if (receiver_has_dynamic_bless(statement)) return ReceiverResolution::dynamic_bless();
  return std::nullopt;
}

// How many `my $x = $y;` links the scan follows before it gives up.
constexpr int kMaxAssignmentChain = 8;

// Code in `main` has no class of its own to offer, so `$self` or `shift` there proves nothing
// about the receiver.
bool receiver_in_package(const ReceiverQuery& q) { return !q.current_package.empty() && q.current_package != "main"; }

// `my ($self, %args)`: the receiver is the list's first element.
bool receiver_first_in_list(std::string_view left, std::string_view receiver) {
  const auto open = left.find('(');
  if (open == std::string_view::npos) return false;
  const std::string_view inside = base::trim_start(left.substr(open + 1), base::unicode_white_space);
  if (!inside.starts_with(receiver)) return false;
  const std::string_view rest = base::trim_start(inside.substr(receiver.size()), base::unicode_white_space);
  // The character after the name must end the element; otherwise `$self` would match `($selfish,
  // %args)`.
  return !rest.empty() && (rest[0] == ',' || rest[0] == ')');
}

// The invocant of the enclosing method: `shift`, `shift @_`, `$_[0]`, or a
// list whose first element takes `@_`'s first.
bool receiver_takes_invocant(std::string_view statement, bool list) {
  // The comparison is with whole statements, so `shift || {}` is not taken for the invocant.
  std::string_view s = base::trim(statement, base::unicode_white_space);
  if (s.ends_with(';')) s = base::trim_end(s.substr(0, s.size() - 1), base::unicode_white_space);
  if (list) return s == "@_";
  return s == "shift" || s == "shift()" || s == "shift @_" || s == "shift(@_)" || s == "$_[0]";
}

// A plain copy of another scalar (`$y;`), that scalar's name.
std::optional<std::string_view> receiver_copied_scalar(std::string_view statement) {
  std::string_view s = base::trim(statement, base::unicode_white_space);
  if (s.ends_with(';')) s = base::trim_end(s.substr(0, s.size() - 1), base::unicode_white_space);
  // Subscripts, arrows and operators fail the character test, so `$y` passes but `$y->{db}` does
  // not. The result keeps its sigil and points into the caller's string.
  if (s.size() < 2 || s[0] != '$') return std::nullopt;
  if (!std::all_of(s.begin() + 1, s.end(), [](char c) { return receiver_is_ascii_word(c) || c == ':'; }))
    return std::nullopt;
  return s;
}

// Walks the lines above the cursor from the bottom up, so the nearest assignment that can be
// classified wins. One that says nothing about a class, such as `$x = 5;`, is passed over and the
// search goes on upwards.
ReceiverResolution receiver_assignment_scan(const ReceiverQuery& q, std::string_view receiver, int depth = 0) {
  // The clamp matters because the probe only declines a position past the end; the scan still runs
  // with it.
  const std::string_view before = q.text.substr(0, std::min(q.position, q.text.size()));
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < before.size()) {
    const auto nl = before.find('\n', from);
    if (nl == std::string_view::npos) {
      lines.push_back(before.substr(from));
      break;
    }
    std::string_view line = before.substr(from, nl - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    from = nl + 1;
  }
  std::string receiver_space(receiver);
  receiver_space += ' ';
  for (std::size_t index = lines.size(); index-- > 0;) {
    const std::string_view line = base::trim(lines[index], base::unicode_white_space);
    if (line.empty()) continue;
    const auto sign = receiver_assignment_sign(line);
    if (sign == std::string_view::npos) continue;
    const std::string_view left = base::trim(line.substr(0, sign), base::unicode_white_space);
    const bool in_list = receiver_first_in_list(left, receiver);
    // The left side matches when it ends in the receiver, as in `my $x`, or has a space after it,
    // as in `$x ||`. Neither test lets `$obj` match `$object`.
    if (!in_list && !left.ends_with(receiver) && left.find(receiver_space) == std::string_view::npos) continue;
    std::string statement(base::trim(line.substr(sign + 1), base::unicode_white_space));
    if (receiver_has_top_level_semicolon(statement)) {
      statement = std::string(truncate_after_top_level_semicolon(statement));
    } else {
      // The right side may span lines, as in `bless {` with `}, 'Foo';` further down. Lines are
      // added up to the cursor until a top-level semicolon appears, and the joined text is scanned
      // from its start each time because the bracket depth is not kept between calls.
      for (std::size_t next = index + 1; next < lines.size(); ++next) {
        if (!statement.empty()) statement += '\n';
        statement += base::trim_end(lines[next], base::unicode_white_space);
        if (receiver_has_top_level_semicolon(statement)) {
          statement = std::string(truncate_after_top_level_semicolon(statement));
          break;
        }
      }
    }
    if (receiver_takes_invocant(statement, in_list)) {
      if (receiver_in_package(q)) return ReceiverResolution::resolved(std::string(q.current_package), ReceiverEvidence::SelfThis);
      continue;
    }
    if (in_list) continue; // a list takes its first element from its right side's list
    // A scalar assigned to itself is not followed; it falls through and the scan moves on to the
    // lines above.
    if (const auto copied = receiver_copied_scalar(statement); copied && *copied != receiver) {
      // The first call has depth 0, so eight copies are followed and a ninth gives unresolved.
      if (depth >= kMaxAssignmentChain) return ReceiverResolution::unresolved();
      // The copied scalar as it stood on the line of the copy.
      ReceiverQuery earlier = q;
      // The offset of the untrimmed line's start becomes the new cursor. The copy itself then lies
      // outside the searched text, so `$a = $b` and `$b = $a` cannot send the scan round in
      // circles. The prefix fields no longer fit, but neither call below reads them.
      earlier.position = static_cast<std::size_t>(lines[index].data() - q.text.data());
      if (auto typed = receiver_type_rung(earlier, *copied)) return std::move(*typed);
      // The answer for the copied scalar is final: if it is unresolved, older assignments to the
      // original receiver are not tried. `copied` points into `statement`, which lives until this
      // call returns.
      return receiver_assignment_scan(earlier, *copied, depth + 1);
    }
    const std::string trimmed(base::trim(statement, base::unicode_white_space));
    // The classifier below would pass over this form, as the name starts with an underscore and
    // holds no `::`.
    if (trimmed.starts_with("__PACKAGE__->") && receiver_in_package(q))
      return ReceiverResolution::resolved(std::string(q.current_package), ReceiverEvidence::ConstructorAssignment);
    if (auto classified = receiver_classify_statement(trimmed)) return std::move(*classified);
  }
  return ReceiverResolution::unresolved();
}

} // namespace

// Returns null when no such call is reached. Other node kinds are not entered, so a call inside a
// sub body is not found. The result points into the given tree and is valid only as long as that
// tree is.
const parser::Node* method_call_named(const parser::Node& node, std::string_view method) {
  // Only through statements, declarations, assignments, operators, literals
  // and method calls: the places a receiver's chain is written.
  const auto each_child = [](const parser::Node& n, auto&& push) {
    if (const auto* p = n.kind.get_if<kinds::Program>()) {
      for (const auto& s : p->statements) push(s);
    } else if (const auto* e = n.kind.get_if<kinds::ExpressionStatement>()) {
      if (e->expression) push(*e->expression);
    } else if (const auto* d = n.kind.get_if<kinds::VariableDeclaration>()) {
      if (d->initializer) push(*d->initializer);
    } else if (const auto* a = n.kind.get_if<kinds::Assignment>()) {
      if (a->lhs) push(*a->lhs);
      if (a->rhs) push(*a->rhs);
    } else if (const auto* b = n.kind.get_if<kinds::Binary>()) {
      if (b->left) push(*b->left);
      if (b->right) push(*b->right);
    } else if (const auto* arr = n.kind.get_if<kinds::ArrayLiteral>()) {
      for (const auto& el : arr->elements) push(el);
    } else if (const auto* h = n.kind.get_if<kinds::HashLiteral>()) {
      for (const auto& [k, v] : h->pairs) {
        push(k);
        push(v);
      }
    } else if (const auto* m = n.kind.get_if<kinds::MethodCall>()) {
      if (m->object) push(*m->object);
      for (const auto& arg : m->args) push(arg);
    }
  };
  const parser::Node* found = nullptr;
  parser::walk_through(node, each_child, [&](const parser::Node& n) {
    const auto* m = n.kind.get_if<kinds::MethodCall>();
    if (!m || m->method != method) return parser::Walk::Continue;
    found = &n;
    return parser::Walk::Stop;
  });
  return found;
}

// Lets a fact through only if it has a span and a package, high confidence, and no mark of being
// unresolved or dynamic. For the rest nullopt sends the probe's caller on to its next step.
std::optional<std::pair<ReceiverEvidence, std::string>> exact_receiver_fact_evidence(
    const semantic::types::ReceiverFact& fact) {
  if (!fact.span || !fact.package || fact.unresolved || fact.dynamic_boundary) return std::nullopt;
  if (fact.confidence != FactConfidence::High) return std::nullopt;
  const bool literal_bless = std::any_of(fact.evidence.begin(), fact.evidence.end(), [&](const TypeEvidence& e) {
    return e.kind == TypeEvidence::Kind::Bless && e.first == *fact.package;
  });
  // This comes before the inexact test on purpose of order: a bless into the very package the fact
  // names is accepted even when the fact is marked inexact.
  if (literal_bless) return std::pair{ReceiverEvidence::LiteralBless, *fact.package};
  if (fact.inexact) return std::nullopt;
  switch (fact.kind) {
  case ReceiverKind::SelfLike: return std::pair{ReceiverEvidence::SelfThis, *fact.package};
  case ReceiverKind::ObjectVariable: return std::pair{ReceiverEvidence::SourceBackedObject, *fact.package};
  case ReceiverKind::StaticPackage: return std::pair{ReceiverEvidence::StaticPackage, *fact.package};
  case ReceiverKind::HashElement: return std::pair{ReceiverEvidence::HashSlot, *fact.package};
  default: return std::nullopt;
  }
}

std::string_view truncate_after_top_level_semicolon(std::string_view text) {
  const auto end = receiver_top_level_semicolon_end(text);
  return end == std::string_view::npos ? text : text.substr(0, end);
}

ReceiverResolution resolve_method_receiver(const ReceiverQuery& q) {
  if (auto probed = receiver_probe_rung(q)) return std::move(*probed);

  std::string_view receiver = q.prefix;
  while (receiver.ends_with("->")) receiver.remove_suffix(2);

  // A recorded type goes before the receiver's spelling, so a `$self` known to hold another class
  // is not reported as the current package.
  if (auto typed = receiver_type_rung(q, receiver)) return std::move(*typed);

  if (receiver.empty()) return ReceiverResolution::unresolved();
  // A capitalised bareword is taken as a package name without checking that such a package exists.
  if (receiver_is_upper(receiver[0])) {
    // A call chain (Foo->new->) names no package by its shape.
    if (receiver.find("->") != std::string_view::npos || receiver.find('(') != std::string_view::npos)
      return ReceiverResolution::unresolved();
    return ReceiverResolution::resolved(std::string(receiver), ReceiverEvidence::StaticPackage);
  }
  // In `main` this does not apply, and `$self` goes on to the assignment scan like other scalars.
  if ((receiver == "$self" || receiver == "$this") && receiver_in_package(q))
    return ReceiverResolution::resolved(std::string(q.current_package), ReceiverEvidence::SelfThis);
  if (receiver == "__PACKAGE__" && receiver_in_package(q))
    return ReceiverResolution::resolved(std::string(q.current_package), ReceiverEvidence::StaticPackage);
  if (receiver[0] != '$') return ReceiverResolution::unresolved();
  // The receiver need not be a plain variable: `$self->{db}` is matched as text, so `$self->{db} =
  // DB->new;` above the cursor gives DB.
  return receiver_assignment_scan(q, receiver);
}

} // namespace vandrel::ide::receivers
