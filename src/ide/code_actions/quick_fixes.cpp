// Quick fixes by diagnostic code (see quick_fixes.hpp).
#include "ide/code_actions/quick_fixes.hpp"

#include "base/text.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace vandrel::ide::code_actions {

namespace k = parser::kinds;

// Two non-empty spans touch only when they overlap as half-open ranges, while a bare cursor or an
// empty diagnostic also counts at either edge. A diagnostic at [4, 8) misses a selection [8, 10),
// but a cursor at 8, just behind the word, still gets its fixes.
bool diagnostic_touches(std::size_t ds, std::size_t de, std::size_t range_start, std::size_t range_end) {
  if (ds != de && range_start != range_end) return ds < range_end && range_start < de;
  if (ds != de) return ds <= range_start && range_start <= de;
  return range_start <= ds && ds <= range_end;
}

namespace {

// A diagnostic without a code matches nothing. The comparison is exact, so each alias has to be
// listed by the caller.
bool has_code(const std::optional<std::string>& code, std::initializer_list<std::string_view> codes) {
  return code && std::find(codes.begin(), codes.end(), std::string_view(*code)) != codes.end();
}

// The code stored here is the one the fix maker passes, not the spelling the diagnostic came with;
// server_quick_fixes records that one separately in diagnostic_code.
CodeAction fix(std::string title, std::string_view code, std::vector<TextEdit> edits, bool preferred) {
  CodeAction a;
  a.title = std::move(title);
  a.kind = CodeActionKind::QuickFix;
  a.diagnostics.emplace_back(code);
  a.edits = std::move(edits);
  a.is_preferred = preferred;
  return a;
}

// An initialiser whose evaluation calls nothing: literals, variables and
// operators over them. Removing its declaration changes no behaviour.
bool calls_nothing(const parser::Node& node) {
  // Works as an allow-list: the walk clears this flag at the first node kind or operator it does
  // not know to be harmless, and every later visit returns at once.
  bool pure = true;
  const auto visit = [&](const auto& self, const parser::Node& n) -> void {
    if (!pure) return;
    if (const auto* s = n.kind.get_if<k::String>()) {
      // An interpolated string can run code, as "@{[ f() ]}" does, so a brace or an arrow in its
      // text is enough to refuse it.
      if (s->interpolated && (s->value.find('{') != std::string::npos || s->value.find("->") != std::string::npos))
        pure = false;
      return;
    }
    if (const auto* u = n.kind.get_if<k::Unary>()) {
      // Dropping `my $x = $n++` would leave $n without its increment, so operators that change or
      // reference their operand are refused although Unary is allowed below.
      if (u->op == "++" || u->op == "--" || u->op == "\\" || u->op == "&") pure = false;
    }
    // Strings were settled above and never get here. A kind missing from this list, such as a
    // function call, makes the initialiser count as impure, so a new node kind is refused until it
    // is added.
    const bool allowed = n.kind.is<k::Number>() || n.kind.is<k::Variable>() || n.kind.is<k::Undef>() ||
                         n.kind.is<k::ArrayLiteral>() || n.kind.is<k::HashLiteral>() || n.kind.is<k::Binary>() ||
                         n.kind.is<k::Unary>() || n.kind.is<k::Ternary>();
    if (!allowed) {
      pure = false;
      return;
    }
    // Binary passed the list above, but some of its operators do more than compute. A match, for
    // one, sets the capture variables, and a substitution changes its left side.
    if (const auto* b = n.kind.get_if<k::Binary>()) {
      // Element access may autovivify or reach a tied store.
      if (b->op == "{}" || b->op == "[]" || b->op == "->" || b->op == "=~" || b->op == "!~") pure = false;
    }
    n.for_each_child([&](const parser::Node& c) { self(self, c); });
  };
  visit(visit, node);
  return pure;
}

// The declaration statement of the variable at [start, end) among the
// statement lists of the tree.
const parser::Node* declaration_statement(const parser::Node& root, std::size_t start, std::size_t end) {
  // Descends along the one path of nodes that cover the range, so the cost follows the depth of
  // the tree rather than its size.
  const parser::Node* found = nullptr;
  const auto visit = [&](const auto& self, const parser::Node& n) -> void {
    if (found || n.location.start > start || n.location.end < end) return;
    const auto* statements = parser::statements_of(n);
    if (statements) {
      for (const parser::Node& s : *statements) {
        if (s.location.start > start || s.location.end < end) continue;
        const parser::Node* inner = &s;
        // The declaration may sit directly in the list or be wrapped in an expression statement;
        // both forms are unwrapped to the same node before the check.
        if (const auto* e = s.kind.get_if<k::ExpressionStatement>(); e && e->expression) inner = e->expression.get();
        if (const auto* d = inner->kind.get_if<k::VariableDeclaration>()) {
          // The span must equal the variable's own exactly; a range that covers the whole
          // statement finds nothing. Declarators other than `my` are passed over, since an `our`
          // variable can be used from elsewhere.
          if (d->declarator == "my" && d->variable && d->variable->location.start == start &&
              d->variable->location.end == end) {
            // Returns the outer statement, not the declaration inside it, because its span is what
            // gets deleted.
            found = &s;
            return;
          }
        }
        // The covering statement is not the declaration itself, so look inside it, for example in
        // a subroutine's body. Its siblings cannot hold the range, hence the return.
        self(self, s);
        return;
      }
      return;
    }
    n.for_each_child([&](const parser::Node& c) { self(self, c); });
  };
  visit(visit, root);
  return found;
}

} // namespace

std::optional<TextEdit> unused_declaration_removal(std::string_view text, const parser::Node& root, std::size_t start,
                                                   std::size_t end) {
  const parser::Node* statement = declaration_statement(root, start, end);
  if (!statement) return std::nullopt;
  const parser::Node* inner = statement;
  if (const auto* e = statement->kind.get_if<k::ExpressionStatement>(); e && e->expression) inner = e->expression.get();
  const auto* d = inner->kind.get_if<k::VariableDeclaration>();
  // An attribute can run code when the variable is declared, so a declaration that carries one is
  // kept.
  if (!d || !d->attributes.empty()) return std::nullopt;
  if (d->initializer && !calls_nothing(*d->initializer)) return std::nullopt;
  std::size_t s = statement->location.start;
  // Clamped because the indexing below would otherwise run past a text shorter than the tree's
  // offsets.
  std::size_t e = std::min(statement->location.end, text.size());
  while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
  // The node may stop short of its semicolon or already include it. With neither, as for a last
  // statement closed by a brace, no removal is offered, because the end of the statement is not
  // certain.
  if (e >= text.size() || text[e] != ';') {
    if (e > 0 && text[e - 1] == ';') {
    } else {
      return std::nullopt;
    }
  } else {
    ++e;
  }
  const std::size_t ls = line_start_of(text, s);
  // Skips "\r" as well, so that a line ending in CRLF still counts as having nothing after the
  // statement.
  std::size_t after = e;
  while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
  const bool alone_before = base::trim(text.substr(ls, s - ls)).empty();
  const bool alone_after = after >= text.size() || text[after] == '\n';
  // The whole line goes, indentation and newline included. In "  my $x = 1;\nf();" the statement
  // starts at 2 and ends at 12, where the newline is, so [0, 13) is deleted and no blank line
  // stays behind.
  if (alone_before && alone_after) return TextEdit{ls, after < text.size() ? after + 1 : text.size(), ""};
  // Other code shares the line: only the statement and the blanks after it go.
  return TextEdit{s, alone_after ? e : after, ""};
}

namespace {

// The first "=" of [start, end) that is a plain assignment.
std::optional<std::size_t> plain_assignment_at(std::string_view text, std::size_t start, std::size_t end) {
  // Offsets are into the whole text, so the neighbours of a "=" can be examined even when they lie
  // just outside the range.
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] != '=') continue;
    const char before = i > 0 ? text[i - 1] : ' ';
    const char after = i + 1 < text.size() ? text[i + 1] : ' ';
    // In "$a == 1" the first "=" is rejected for the "=" after it and the second for the "="
    // before it. Compound assignments such as "+=" and ".=" fall out here too.
    if (std::string_view("=!<>~+-*/.%&|^x").find(before) != std::string_view::npos) continue;
    if (after == '=' || after == '~' || after == '>') continue;
    return i;
  }
  return std::nullopt;
}

// Accepts `defined @a` and `defined(@a)` and gives back "@a", with `at` set to the offset of the
// word "defined" in the whole text. `at` is left untouched when nothing is returned.
std::optional<std::string> defined_argument(std::string_view text, std::size_t start, std::size_t end,
                                            std::size_t& at) {
  const std::string_view range = text.substr(start, end - start);
  const std::size_t i = range.find("defined");
  if (i == std::string_view::npos) return std::nullopt;
  std::string_view arg = base::trim(range.substr(i + 7));
  if (arg.size() >= 2 && arg.front() == '(' && arg.back() == ')') arg = base::trim(arg.substr(1, arg.size() - 2));
  // Arrays and hashes alone qualify, because for them plain truth asks whether they hold anything.
  // `defined $x` has a meaning of its own and must stay.
  if (arg.empty() || (arg[0] != '@' && arg[0] != '%')) return std::nullopt;
  at = start + i;
  return std::string(arg);
}

// Whether `name` is written anywhere in the text as a whole variable name.
bool name_in_text(std::string_view text, std::string_view name) {
  // The name carries its sigil, so its left edge needs no check. On the right, "$_x" is not found
  // in "$_xy", and the search then goes on one byte further.
  for (std::size_t p = text.find(name); p != std::string_view::npos; p = text.find(name, p + 1)) {
    const std::size_t after = p + name.size();
    const bool word_after = after < text.size() && (std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '_');
    if (!word_after) return true;
  }
  return false;
}

// Reads the number behind the first occurrence of `after` and ignores what follows it: "has 3
// specifiers" with "has " gives 3. No digits, or a number too large for size_t, gives nothing.
std::optional<std::size_t> parse_count(std::string_view message, std::string_view after) {
  const std::size_t p = message.find(after);
  if (p == std::string_view::npos) return std::nullopt;
  std::string_view rest = base::trim(message.substr(p + after.size()));
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  std::size_t value = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || ptr == rest.data()) return std::nullopt;
  return value;
}

// ", undef" for every argument the format string asks for and the call
// does not give, before the call's closing parenthesis.
std::vector<CodeAction> fix_printf_format_arity(std::string_view text, const QuickFixDiagnostic& d) {
  // The function's name is whatever stands between the first two backquotes of the message;
  // without such a pair there is nothing to check the source against.
  const std::size_t b1 = d.message.find('`');
  const std::size_t b2 = b1 == std::string::npos ? std::string::npos : d.message.find('`', b1 + 1);
  if (b2 == std::string::npos) return {};
  const std::string function = d.message.substr(b1 + 1, b2 - b1 - 1);
  const auto specifiers = parse_count(d.message, "has ");
  const auto supplied = parse_count(d.message, "but ");
  // This test also guards the unsigned subtraction below, which would wrap around if more
  // arguments were supplied than asked for.
  if (!specifiers || !supplied || *specifiers <= *supplied) return {};
  const std::size_t missing = *specifiers - *supplied;
  if (!valid_range(text, d.start, d.end)) return {};
  const std::string_view range = text.substr(d.start, d.end - d.start);
  std::size_t i = 0;
  while (i < range.size() && base::is_ascii_space(range[i])) ++i;
  // The range must begin with the call the message names. Otherwise the text and the diagnostic do
  // not belong together and the insert position would be meaningless.
  if (range.substr(i, function.size()) != function) return {};
  std::size_t p = i + function.size();
  while (p < range.size() && base::is_ascii_space(range[p])) ++p;
  std::size_t insert = 0;
  // With parentheses the insertion goes right before the matching one, provided the text behind it
  // passes the trailing-text check; without them bare_call_args_end decides where the arguments
  // stop.
  if (p < range.size() && range[p] == '(') {
    const auto close = find_matching_parenthesis(range.substr(p));
    if (!close || has_non_statement_trailing_text(range.substr(p + *close + 1))) return {};
    insert = d.start + p + *close;
  } else {
    const auto len = bare_call_args_end(range);
    if (!len) return {};
    insert = d.start + *len;
  }
  // A filehandle block or a trailing comma would make the count ours to get wrong.
  std::size_t q = insert;
  while (q > d.start && base::is_ascii_space(text[q - 1])) --q;
  if (q > d.start && text[q - 1] == ',') return {};
  std::string added;
  // A message with "has 3" and "but 1" gives two rounds, so ", undef, undef" is inserted as a
  // single edit.
  for (std::size_t n = 0; n < missing; ++n) added += ", undef";
  return {fix("Add " + std::to_string(missing) + " missing argument" + (missing == 1 ? "" : "s") + " as undef", "PL405",
              {{insert, insert, added}}, true)};
}

// Tries the reported range first and falls back to the rest of the line, so that a diagnostic
// placed on the word `open` can still be fixed.
std::vector<CodeAction> fix_two_arg_open(std::string_view text, std::size_t start, std::size_t end) {
  if (!valid_range(text, start, end)) return {};
  std::size_t base = start;
  const std::string_view exact = text.substr(start, end - start);
  auto rewrite = parse_two_arg_open_call(exact);
  // A finding on the word alone: the rest of the line holds the call, but
  // only a parenthesized one shows where its arguments end. A range that
  // held the arguments (a comma) was read and refused (a pipe, a dup).
  std::size_t word = 0;
  while (word < exact.size() && base::is_ascii_space(exact[word])) ++word;
  // Begins at the same offset as `exact`, so the offsets in `rewrite` are relative to `start`
  // whichever of the two was parsed.
  const std::string_view line = text.substr(start, line_end_of(text, start) - start);
  // Four is the length of "open"; from there blanks are skipped to see whether a parenthesis
  // follows.
  std::size_t paren = word + 4;
  while (paren < line.size() && base::is_ascii_space(line[paren])) ++paren;
  if (!rewrite && exact.find(',') == std::string_view::npos && paren < line.size() && line[paren] == '(')
    rewrite = parse_two_arg_open_call(line);
  if (!rewrite) return {};
  return {fix("Convert to three-argument open() for safety", "PL401",
              {{base + rewrite->start, base + rewrite->end, rewrite->replacement}}, true)};
}

// Whether a statement may begin at `at`: only blanks before it on its line
// (or a ";" right before it), and the code before ends a statement or
// opens or closes a block.
bool statement_starts_at(std::string_view text, std::size_t at) {
  const std::size_t ls = line_start_of(text, at);
  const std::string_view before = base::trim(text.substr(ls, at - ls));
  // With code earlier on the same line, its last character decides alone: "f(); " is accepted,
  // "f(" is not.
  if (!before.empty()) return before.back() == ';';
  // Walks upwards line by line. Lines left blank once strings and comments are stripped are passed
  // over, and the first one with code decides: "my @a = (" ends in a parenthesis, so the place
  // lies inside a statement.
  std::size_t end = ls;
  while (end > 0) {
    const std::size_t start = line_start_of(text, end - 1);
    const std::string code = strip_strings_and_comments(text.substr(start, end - 1 - start));
    const std::string_view t = base::trim(code);
    if (!t.empty()) return t.back() == ';' || t.back() == '{' || t.back() == '}';
    end = start;
  }
  // Nothing but blank or stripped lines lie above, so this is the first statement of the text.
  return true;
}

// Offers `my` as the preferred fix and `our` as the second, both at the same place. The flag picks
// that place: the start of the line, or just behind the nearest ";" or newline.
std::vector<CodeAction> declare_variable(std::string_view text, const QuickFixDiagnostic& d, bool at_line_start) {
  const auto name = quoted_name(d.message);
  if (!name || name->empty()) return {};
  const auto [sigil, rest] = split_sigil(*name);
  // `my` declares scalars, arrays and hashes under a plain name; code and glob sigils, and names
  // qualified with a package, cannot be declared with it.
  if (sigil.size() != 1 || sigil == "&" || sigil == "*" || rest.empty() || rest.find("::") != std::string::npos)
    return {};
  const std::size_t ds = std::min(d.start, text.size());
  std::size_t at = 0;
  if (at_line_start) {
    at = line_start_of(text, ds);
  } else {
    // When neither a semicolon nor a newline comes before the diagnostic, `at` keeps its initial
    // 0, the start of the text.
    for (std::size_t i = ds; i > 0; --i)
      if (text[i - 1] == ';' || text[i - 1] == '\n') {
        at = i;
        break;
      }
  }
  // Only at the start of a statement of its own: a declaration dropped into
  // the middle of one would not compile.
  if (!statement_starts_at(text, at)) return {};
  return {fix("Declare '" + *name + "' with 'my'", "PL103", {{at, at, "my " + *name + ";\n"}}, true),
          fix("Declare '" + *name + "' with 'our'", "PL103", {{at, at, "our " + *name + ";\n"}}, false)};
}

std::vector<CodeAction> quote_bareword(std::string_view text, const QuickFixDiagnostic& d, bool server_titles) {
  if (!valid_range(text, d.start, d.end) || d.start == d.end) return {};
  const std::string word(text.substr(d.start, d.end - d.start));
  // Restricting the word to letters, digits and underscores means it needs no escaping and reads
  // the same in both quote styles. `Foo::Bar` is refused by this.
  for (const char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  if (server_titles)
    return {fix("Quote bareword as '" + word + "'", "PL109", {{d.start, d.end, "'" + word + "'"}}, true),
            fix("Quote bareword as \"" + word + "\"", "PL109", {{d.start, d.end, "\"" + word + "\""}}, false)};
  return {fix("Quote '" + word + "' with single quotes", "PL109", {{d.start, d.end, "'" + word + "'"}}, true),
          fix("Quote '" + word + "' with double quotes", "PL109", {{d.start, d.end, "\"" + word + "\""}}, false)};
}

std::vector<CodeAction> rename_unused(std::string_view text, const parser::Node* root, const QuickFixDiagnostic& d,
                                      std::string_view code, bool server_titles) {
  const auto name = quoted_name(d.message);
  if (!root || !name || name->empty() || !valid_range(text, d.start, d.end)) return {};
  // The diagnostic must sit on the name itself, and the new name be free.
  if (text.substr(d.start, d.end - d.start) != *name) return {};
  // The edit touches the declaration alone, so a later mention in the scope would be left pointing
  // at a name that no longer exists.
  if (named_later_in_scope(text, *root, d.end, split_sigil(*name).second)) return {};
  const std::string renamed = make_unused_name(*name);
  // The raw text is searched, comments and strings included, so a new name mentioned anywhere at
  // all is enough to withhold the rename.
  if (renamed.size() < 3 || name_in_text(text, renamed)) return {};
  const std::string title = "Rename to '" + renamed + "'" + (server_titles ? " (mark as intentionally unused)" : "");
  return {fix(title, code, {{d.start, d.end, renamed}}, false)};
}

std::vector<CodeAction> remove_unused(std::string_view text, const parser::Node* root, const QuickFixDiagnostic& d,
                                      bool server_titles) {
  if (!root || !valid_range(text, d.start, d.end)) return {};
  const auto name = quoted_name(d.message);
  // A use the finding missed (`"s:$src:g"`) would lose its declaration.
  // The split is held: its parts are strings, and the view reads one.
  const auto split = split_sigil(name ? std::string_view(*name) : text.substr(d.start, d.end - d.start));
  // Without its sigil the name also matches `$x[0]` for an array `@x`, where the sigil differs
  // from the declared one.
  const std::string_view bare = split.second;
  if (bare.empty() || named_later_in_scope(text, *root, d.end, bare)) return {};
  const auto removal = unused_declaration_removal(text, *root, d.start, d.end);
  if (!removal) return {};
  std::string title = "Remove unused variable";
  if (server_titles && name) title += " '" + *name + "'";
  return {fix(title, "PL102", {*removal}, true)};
}

// Offers both readings of the code: a comparison, which is preferred, or a deliberate assignment
// in parentheses. `one_edit` changes only how the second is expressed, as one replacement or two
// insertions; the resulting text is the same.
std::vector<CodeAction> assignment_in_condition(std::string_view text, const QuickFixDiagnostic& d, bool one_edit) {
  if (!valid_range(text, d.start, d.end)) return {};
  const auto i = plain_assignment_at(text, d.start, d.end);
  if (!i) return {};
  std::vector<CodeAction> out;
  out.push_back(fix("Change to comparison (==)", "PL403", {{*i, *i + 1, "=="}}, true));
  if (one_edit)
    out.push_back(fix("Keep assignment (add parentheses)", "PL403",
                      {{d.start, d.end, "(" + std::string(text.substr(d.start, d.end - d.start)) + ")"}}, false));
  else
    out.push_back(fix("Keep assignment (add parentheses)", "PL403", {{d.start, d.start, "("}, {d.end, d.end, ")"}}, false));
  return out;
}

std::vector<CodeAction> deprecated_defined(std::string_view text, const QuickFixDiagnostic& d) {
  if (!valid_range(text, d.start, d.end)) return {};
  std::size_t at = 0;
  const auto arg = defined_argument(text, d.start, d.end, at);
  if (!arg) return {};
  // The edit runs from the word "defined" to the end of the range, so code in the range before
  // that word is kept.
  return {fix("Replace with '" + *arg + "'", "PL500", {{at, d.end, *arg}}, true)};
}

std::vector<CodeAction> redundant_my(std::string_view text, const QuickFixDiagnostic& d) {
  const std::size_t p = std::min(d.start, text.size());
  if (!on_char_boundary(text, p)) return {};
  const std::size_t ls = line_start_of(text, p);
  // Takes the last "my " on the line before the reported position, the one nearest to the
  // variable.
  const std::size_t m = text.substr(ls, p - ls).rfind("my ");
  if (m == std::string_view::npos) return {};
  const std::size_t at = ls + m;
  // Keeps a longer word that merely ends in these letters, such as "dummy ", from being cut.
  if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) return {};
  // Only blanks may separate the keyword from the reported position; otherwise this `my` belongs
  // to another variable on the line.
  if (!base::trim(text.substr(at + 3, p - at - 3)).empty()) return {};
  return {fix("Remove duplicate 'my' declaration", "PL105", {{at, at + 3, ""}}, true)};
}

} // namespace

namespace {

// Where the innermost block holding `at` ends (the text's end at file level).
std::size_t scope_end_of(const parser::Node& root, std::size_t at, std::size_t text_size) {
  // Each block around `at` lowers the end, and nested blocks end no later than their parents, so
  // the minimum belongs to the innermost.
  std::size_t end = text_size;
  const auto visit = [&](const auto& self, const parser::Node& n) -> void {
    if (n.location.start > at || n.location.end <= at) return;
    if (n.kind.is<k::Block>()) end = std::min(end, n.location.end);
    n.for_each_child([&](const parser::Node& c) { self(self, c); });
  };
  visit(visit, root);
  return end;
}

} // namespace

// A plain text search from the declaration to the end of its scope. Comments and strings count as
// mentions, which errs towards keeping a declaration that might be in use.
bool named_later_in_scope(std::string_view text, const parser::Node& root, std::size_t decl_end,
                          std::string_view bare, bool past_variables) {
  const std::size_t end = std::min(scope_end_of(root, decl_end, text.size()), text.size());
  std::vector<std::pair<std::size_t, std::size_t>> variables;
  // In this mode mentions inside parsed variable nodes are ignored, leaving those the tree does
  // not show as variables, for instance in a string's text.
  if (past_variables) {
    const auto visit = [&](const auto& self, const parser::Node& n) -> void {
      if (n.location.end <= decl_end || n.location.start >= end) return;
      if (n.kind.is<k::Variable>()) variables.emplace_back(n.location.start, n.location.end);
      n.for_each_child([&](const parser::Node& c) { self(self, c); });
    };
    visit(visit, root);
  }
  const auto in_variable = [&](std::size_t p) {
    return std::any_of(variables.begin(), variables.end(), [&](const auto& v) { return v.first <= p && p < v.second; });
  };
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t p = text.find(bare, decl_end); p != std::string_view::npos && p + bare.size() <= end;
       p = text.find(bare, p + 1)) {
    // Both neighbours must be non-word characters, so `src` is found in "s:$src:g" but not in
    // "$src_dir".
    const bool before = p > 0 && word(text[p - 1]);
    const bool after = p + bare.size() < text.size() && word(text[p + bare.size()]);
    if (!before && !after && !in_variable(p)) return true;
  }
  return false;
}

// Keeps the order of the diagnostics, and within one diagnostic puts a removal before a rename.
// The branches exclude each other, so a code is handled by the first list that names it.
std::vector<CodeAction> server_quick_fixes(std::string_view text, const parser::Node* root, std::size_t range_start,
                                           std::size_t range_end, const std::vector<QuickFixDiagnostic>& diagnostics) {
  std::vector<CodeAction> out;
  for (const QuickFixDiagnostic& d : diagnostics) {
    if (!diagnostic_touches(d.start, d.end, range_start, range_end)) continue;
    // The range check comes before the makers run, since several slice the text with these
    // offsets.
    if (d.end < d.start || !valid_range(text, d.start, d.end) || !d.code) continue;
    std::vector<CodeAction> found;
    const auto& c = d.code;
    if (has_code(c, {"PL103", "undefined-variable", "undeclared-variable"})) {
      found = declare_variable(text, d, true);
    } else if (has_code(c, {"PL102", "unused-variable", "native.variables.unused_lexical"})) {
      found = remove_unused(text, root, d, true);
      for (auto& a : rename_unused(text, root, d, "PL102", true)) found.push_back(std::move(a));
    } else if (has_code(c, {"PL403", "assignment-in-condition", "native.common.assignment_in_condition"})) {
      found = assignment_in_condition(text, d, true);
    } else if (has_code(c, {"PL500", "deprecated-defined", "native.common.deprecated_defined"})) {
      found = deprecated_defined(text, d);
    } else if (has_code(c, {"PL105", "variable-redeclaration", "native.variables.duplicate_lexical"})) {
      found = redundant_my(text, d);
      for (auto& a : found) a.title = "Remove redundant 'my'";
    } else if (has_code(c, {"PL108", "unused-parameter", "native.variables.unused_parameter"})) {
      found = rename_unused(text, root, d, "PL108", true);
    } else if (has_code(c, {"PL109", "unquoted-bareword"})) {
      found = quote_bareword(text, d, true);
    } else if (has_code(c, {"PL401", "two-arg-open", "native.io.two_arg_open"})) {
      found = fix_two_arg_open(text, d.start, d.end);
    }
    // Ties each fix to the diagnostic that caused it, with its own range and original code, so
    // that the caller can match the two again.
    for (auto& a : found) {
      a.diagnostic_range = std::make_pair(d.start, d.end);
      a.diagnostic_code = d.code;
      out.push_back(std::move(a));
    }
  }
  return out;
}

std::vector<CodeAction> quick_fixes_for_diagnostic(std::string_view text, const parser::Node* root,
                                                   const QuickFixDiagnostic& diagnostic) {
  if (!diagnostic.code) return {};
  // A view into the diagnostic's own string; stripping the prefix shortens the view and leaves the
  // stored code as it was.
  std::string_view code = *diagnostic.code;
  // With the prefix gone, "Perl::Critic::Policy::InputOutput::ProhibitTwoArgOpen" and its short
  // form reach the same branch below.
  constexpr std::string_view kPolicyPrefix = "Perl::Critic::Policy::";
  if (code.size() >= kPolicyPrefix.size() && code.substr(0, kPolicyPrefix.size()) == kPolicyPrefix)
    code.remove_prefix(kPolicyPrefix.size());
  const auto is = [&](std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  const QuickFixDiagnostic& d = diagnostic;
  // Unlike server_quick_fixes, which declares at the start of the line, this places the
  // declaration behind the nearest semicolon or newline.
  if (is({"PL103"})) return declare_variable(text, d, false);
  if (is({"PL102", "native.variables.unused_lexical", "Variables::ProhibitUnusedVariables"})) {
    auto out = remove_unused(text, root, d, false);
    for (auto& a : rename_unused(text, root, d, "PL102", false)) out.push_back(std::move(a));
    return out;
  }
  if (is({"PL108", "native.variables.unused_parameter"})) {
    auto out = rename_unused(text, root, d, "PL108", false);
    // rename_unused marks its result as not preferred because removal normally comes first. A
    // parameter gets no removal here, so the rename takes that place.
    for (auto& a : out) a.is_preferred = true;
    return out;
  }
  if (is({"PL105", "native.variables.duplicate_lexical"})) return redundant_my(text, d);
  if (is({"PL109"})) return quote_bareword(text, d, false);
  if (is({"PL401", "native.io.two_arg_open", "InputOutput::ProhibitTwoArgOpen", "InputOutput::RequireThreeArgOpen",
          "InputOutput::RequireBriefOpen"}))
    return fix_two_arg_open(text, d.start, d.end);
  if (is({"PL403", "native.common.assignment_in_condition"})) return assignment_in_condition(text, d, false);
  if (is({"PL405", "native.common.printf_format_arity"})) return fix_printf_format_arity(text, d);
  if (is({"PL500", "native.common.deprecated_defined"})) return deprecated_defined(text, d);
  return {};
}

} // namespace vandrel::ide::code_actions
