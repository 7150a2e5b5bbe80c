/*
 * Gathers what the completion rules need to know about the cursor and its document. local_facts
 * works from the prepared context and the DBI text, then add_document_wide_facts walks the
 * document's lines for argument style, done_testing and package methods. That order matters,
 * because the second step reads the package and sub names which the first has stored.
 * semantic_context computes all the document-wide facts, semantic_context_for_rules just those the
 * cursor position calls for. The views used along the way point into the caller's text; names that
 * end up in the result are stored as strings.
 */
#include "ide/inline_rules/semantic_context.hpp"

#include "base/text.hpp"
#include "ide/inline_rules/fragments.hpp"
#include "ide/inline_rules/line_scan.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel::ide::inline_rules {

std::optional<VariableFact> VariableFact::from_perl_variable(std::string_view text) {
  // A sigil alone names nothing. What follows the sigil is taken as it stands, without a check of
  // its characters.
  if (text.size() < 2) return std::nullopt;
  VariableKind kind;
  switch (text.front()) {
  case '$': kind = VariableKind::Scalar; break;
  case '@': kind = VariableKind::Array; break;
  case '%': kind = VariableKind::Hash; break;
  default: return std::nullopt;
  }
  return VariableFact{std::string(text.substr(1)), kind};
}

// The reverse of from_perl_variable: the kind gives back the sigil, so `@list` survives the round
// trip.
std::string VariableFact::written() const {
  const char sigil = kind == VariableKind::Scalar ? '$' : kind == VariableKind::Array ? '@' : '%';
  return sigil + name;
}

namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_code_line(std::string_view line) {
  const std::string_view t = base::trim_start(line, base::unicode_white_space);
  return !t.empty() && t.front() != '#';
}

// The first match wins, so the order of the tests is part of the result. A prefix that fits
// several forms gets the earliest one, and a new case must be placed with those above it in mind.
InlineIntent intent_of(const PreparedInlineCompletionContext& prepared) {
  const std::string_view prefix = prepared.line_prefix;
  if (is_blank(prefix)) return InlineIntent::Blank;
  const std::string_view end_trimmed = base::trim_end(prefix, base::unicode_white_space);
  // The comparison with the trimmed prefix lets a bare `use` or `require` count before a space or
  // a name has been typed.
  if (end_trimmed == "use" || end_trimmed == "require" || module_statement_fragment(prefix))
    return InlineIntent::ModuleStatement;
  if (method_arrow_fragment(prefix)) return InlineIntent::MethodArrow;
  if (ends_with_keyword(prefix, "my $")) return InlineIntent::MyDeclaration;
  if (ends_with_keyword(prefix, "package ")) return InlineIntent::PackageDeclaration;
  if (ends_with_keyword(prefix, "bless ")) return InlineIntent::Bless;
  if (return_expression_fragment(prefix)) return InlineIntent::ReturnExpression;
  if (guard_condition_fragment(prefix)) return InlineIntent::GuardCondition;
  if (condition_expression_prefix(prefix)) return InlineIntent::ConditionExpression;
  if (loop_binding_fragment(prefix)) return InlineIntent::LoopBinding;
  if (test_assertion_fragment(prefix)) return InlineIntent::TestAssertion;
  if (prefix == "#!" || prefix == "#!/") return InlineIntent::Shebang;
  // A `{` anywhere in the current line means that the body is already opened, so the sub head no
  // longer needs completing.
  if (match_sub_declaration(prefix) && prepared.current_line.find('{') == std::string::npos)
    return InlineIntent::SubDeclarationOpen;
  return InlineIntent::Other;
}

InlineReceiver receiver_of(std::string_view prefix) {
  // The last arrow counts, since it is the one nearest the cursor: in `$x->add($dbh->pre` the
  // receiver is `$dbh`.
  const std::size_t arrow = prefix.rfind("->");
  if (arrow == std::string_view::npos) return NoReceiver{};
  const std::string_view tail = base::trim(receiver_tail(base::trim_end(prefix.substr(0, arrow), base::unicode_white_space)), base::unicode_white_space);
  if (tail.empty()) return NoReceiver{};
  // This must come before the variable test, which would take `$self` for an ordinary scalar.
  if (tail == "$self") return SelfObject{};
  if (auto v = VariableFact::from_perl_variable(tail)) return *v;
  // What remains is a package only when it is made of name characters and colons, as in
  // `Foo::Bar`; a stray sigil in the middle gives no receiver.
  if (std::all_of(tail.begin(), tail.end(), is_module_char)) return PackageReceiver{std::string(tail)};
  return NoReceiver{};
}

// Tokens are the maximal runs of `$`, ASCII letters, digits and `_`.
bool has_token(std::string_view s, std::string_view token) {
  // Comparing whole runs keeps `$dbh` from matching inside `$dbh2`, which a plain search would
  // allow.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto in_token = [&](char c) { return c == '$' || is_ident_char(c); };
    if (!in_token(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && in_token(s[j])) ++j;
    if (s.substr(i, j - i) == token) return true;
    i = j;
  }
  return false;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// The evidence is tried from strong to weak: an assignment from `DBI->connect`, then the
// variable's own name, then an assignment from `prepare` on a database handle. The first hit
// settles it, so a variable called `$dbh` is a database handle even if a `prepare` line assigns
// it. Without `DBI` among the used modules, or with a receiver that is not a scalar variable, the
// text is not read at all.
DbiHandleKind dbi_handle_of(const InlineReceiver& receiver, const std::vector<std::string>& used_modules,
                            std::string_view dbi_text) {
  const auto* v = std::get_if<VariableFact>(&receiver);
  if (!v || v->kind != VariableKind::Scalar || !contains(used_modules, "DBI")) return DbiHandleKind::NoHandle;
  const std::vector<std::string_view> lines = normalized_lines(dbi_text);
  for (const std::string_view line : lines) {
    if (!is_code_line(line)) continue;
    const std::string_view code = code_before_line_comment(line);
    for (const std::string_view method : {std::string_view("connect"), std::string_view("connect_cached")})
      if (line_assigns_variable_from_method_receiver(code, v->name, method) == "DBI") return DbiHandleKind::Database;
  }
  if (v->name == "db" || v->name == "dbh" || (v->name.size() > 3 && ends_with(v->name, "_dbh")))
    return DbiHandleKind::Database;
  for (const std::string_view line : lines) {
    if (!is_code_line(line)) continue;
    const auto from = line_assigns_variable_from_method_receiver(code_before_line_comment(line), v->name, "prepare");
    // The receiver is compared with its sigil: for `my $sth = $dbh->prepare($sql);` it is `$dbh`,
    // which makes `$sth` a statement handle.
    if (from && (*from == "$db" || *from == "$dbh" || (from->size() >= 4 && ends_with(*from, "_dbh"))))
      return DbiHandleKind::Statement;
  }
  return DbiHandleKind::NoHandle;
}

// The style is judged for the document as a whole. A signature returns at once; otherwise one `=
// @_;` outweighs any number of `shift` lines, wherever they stand.
ArgumentStyle argument_style_of(const std::vector<std::string_view>& lines) {
  bool list = false;
  bool shift = false;
  for (const std::string_view line : lines) {
    if (!is_code_line(line)) continue;
    const std::string_view t = base::trim_start(line, base::unicode_white_space);
    if (starts_with(t, "sub ")) {
      const std::size_t paren = t.find('(');
      const std::size_t brace = t.find('{');
      // The parenthesis must belong to the head of the sub: `sub f ($x) {` qualifies, while in
      // `sub f { g(1) }` it comes after the brace and does not.
      if (paren != std::string_view::npos && (brace == std::string_view::npos || paren < brace))
        return ArgumentStyle::Signatures;
    }
    if (line.find("= @_;") != std::string_view::npos) list = true;
    if (line.find("= shift;") != std::string_view::npos || base::trim(line, base::unicode_white_space) == "shift;") shift = true;
  }
  if (list) return ArgumentStyle::ListAssignment;
  if (shift) return ArgumentStyle::Shift;
  return ArgumentStyle::Unspecified;
}

bool name_char(char c) { return is_ident_char(c) || c == ':'; }

bool line_calls_done_testing(std::string_view line) {
  static constexpr std::string_view kWord = "done_testing";
  if (line.find(kWord) == std::string_view::npos) return false;
  base::QuoteState quotes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quotes.outside(c)) continue;
    if (c == '#') return false;
    if (line.compare(i, kWord.size(), kWord) != 0) continue;
    // Name characters on either side mean a longer name, such as `not_done_testing` or
    // `done_testing_ok`, so the search goes on.
    if (i > 0 && name_char(line[i - 1])) continue;
    const std::size_t after = i + kWord.size();
    if (after < line.size() && name_char(line[after])) continue;
    const std::string_view rest = base::trim_start(line.substr(after), base::unicode_white_space);
    // White space may stand between the name and its parenthesis: `done_testing ()` counts as a
    // call.
    if (!rest.empty() && rest.front() == '(') return true;
  }
  return false;
}

// Tells whether a line stands directly in its package or deeper inside a sub or block. `depth` is
// the brace depth at the start of the current line and is kept up by the caller; `top_level_depth`
// is the depth at which the package's own statements stand. The two are equal on a top-level line.
struct PackageTopLevelScanner {
  PackageScopeScanner scope;
  bool active = false;
  std::int32_t top_level_depth = 0;
  std::int32_t depth = 0;

  void advance(std::string_view line, const std::optional<std::string>& name) {
    if (name) {
      top_level_depth = depth;
      if (starts_with(base::trim_start(line, base::unicode_white_space), "package ")) {
        // The block form puts the package's statements one level deeper: `package Foo {` at depth
        // 0 sets the top level to 1, while `package Foo;` leaves it at 0.
        const BraceScan scan = structural_brace_scan(line);
        if (scan.opened) top_level_depth += scan.balance;
      }
      active = true;
    }
    scope.advance(line, name);
    // The scope drops its package when the block closes, and the top level loses its meaning with
    // it.
    if (!scope.package) active = false;
  }
};

// Keeps the order of first appearance; a package may hold thousands of subs.
struct UniqueNames {
  // A reference to the caller's vector, which must outlive this object.
  std::vector<std::string>& list;
  std::unordered_set<std::string> seen;
  void push(std::string name) {
    // The set takes its own copy of the name, so the original can still be moved into the list.
    if (seen.insert(name).second) list.push_back(std::move(name));
  }
};

// Walks the document's lines with the package scanner, calling
// `work(line, at_top_level)` on the lines of `package`.
template <typename Fn>
void for_package_lines(const std::vector<std::string_view>& lines, const std::string& package, Fn&& work) {
  PackageTopLevelScanner scanner;
  for (const std::string_view line : lines) {
    scanner.advance(line, parse_package_name(line));
    if (scanner.scope.package == package) {
      const bool top = scanner.active && scanner.top_level_depth == scanner.depth;
      // `work` returns false to end the walk early.
      if (!work(line, top)) return;
    }
    // Added after `work` has run, so the line `sub f {` itself still counts as top level and just
    // the lines after it are deeper.
    scanner.depth += structural_brace_scan(line).balance;
  }
}

std::vector<std::string> package_methods_of(const std::vector<std::string_view>& lines, const std::string& package,
                                            const std::optional<std::string>& sub_name) {
  // One walk: attribute names are kept aside and count only when the
  // package's top level uses Moose or Moo, wherever that line stands.
  bool moose = false;
  std::vector<std::pair<std::string, bool>> found; // name, is an attribute
  for_package_lines(lines, package, [&](std::string_view line, bool top) {
    // Subs are taken at any depth within the package. The sub around the cursor is left out, so it
    // is not offered to itself.
    if (auto name = parse_sub_name(line); name && name != sub_name) found.emplace_back(std::move(*name), false);
    if (!top) return true;
    if (!moose) {
      const auto used = parse_use_name(line);
      // The whole name must match, so `use Moose::Role` does not switch attributes on.
      if (used && (*used == "Moose" || *used == "Moo")) moose = true;
    }
    std::string_view code = base::trim_start(code_before_line_comment(line), base::unicode_white_space);
    if (!starts_with(code, "has ")) return true;
    code = base::trim_start(code.substr(4), base::unicode_white_space);
    if (code.empty() || (code.front() != '\'' && code.front() != '"')) return true;
    const std::size_t close = code.find(code.front(), 1);
    // For `'name' => (...)` the closing quote is at 5, which leaves the four characters from 1.
    // Without a closing quote the rest of the line is taken and has to pass the name test below.
    const std::string_view attr = code.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    // The attribute must be a plain identifier, which rules out forms such as `'+name'`.
    if (!attr.empty() && (is_ascii_alpha(attr.front()) || attr.front() == '_') &&
        std::all_of(attr.begin(), attr.end(), is_ident_char))
      found.emplace_back(std::string(attr), true);
    return true;
  });
  std::vector<std::string> methods;
  UniqueNames unique{methods, {}};
  for (auto& [name, attribute] : found)
    if (!attribute || moose) unique.push(std::move(name));
  return methods;
}

} // namespace

std::optional<std::string> line_assigns_variable_from_method_receiver(std::string_view code, std::string_view name,
                                                                      std::string_view method) {
  // The first `=` splits the line: the variable must stand to its left and the call to its right.
  // Callers pass `name` without its sigil and `code` with the comment already cut off. `my $sth =
  // $dbh->prepare($sql);` with `sth` and `prepare` gives `$dbh`.
  const std::size_t eq = code.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  if (!has_token(code.substr(0, eq), "$" + std::string(name))) return std::nullopt;
  const std::string_view after = code.substr(eq + 1);
  const std::size_t call = after.find("->" + std::string(method));
  if (call == std::string_view::npos) return std::nullopt;
  const std::string_view tail = base::trim(receiver_tail(base::trim_end(after.substr(0, call), base::unicode_white_space)), base::unicode_white_space);
  // A call on something other than a plain name or variable, such as `}->prepare`, leaves an empty
  // tail and therefore no receiver.
  if (tail.empty()) return std::nullopt;
  return std::string(tail);
}

SemanticInlineContext semantic_context(std::string_view text, std::string_view dbi_text,
                                       const PreparedInlineCompletionContext& prepared,
                                       const InlineCompletionEnvironment& environment) {
  return semantic_context(text, normalized_lines(text), dbi_text, prepared, environment);
}

namespace {

// The facts read from the cursor's context alone; the document-wide ones
// (each a walk over every line) are left to the caller.
SemanticInlineContext local_facts(std::string_view text, std::string_view dbi_text,
                                  const PreparedInlineCompletionContext& prepared,
                                  const InlineCompletionEnvironment& environment) {
  SemanticInlineContext s;
  s.intent = intent_of(prepared);
  s.receiver = receiver_of(prepared.line_prefix);
  // Needs the receiver from the line above.
  s.dbi_handle = dbi_handle_of(s.receiver, prepared.used_modules, dbi_text);
  for (const std::string& v : prepared.visible_variables)
    if (auto fact = VariableFact::from_perl_variable(v)) s.variables.push_back(std::move(*fact));
  s.used_modules = prepared.used_modules;
  // When both modules are used, Test2::V0 takes precedence.
  if (contains(s.used_modules, "Test2::V0")) s.test_framework = TestFramework::Test2V0;
  else if (contains(s.used_modules, "Test::More")) s.test_framework = TestFramework::TestMore;

  s.package_name = prepared.current_package;
  s.sub_name = prepared.enclosing_sub;
  // The order ranks the kinds: a test file that starts with `#!` is still a test, and a script
  // that declares a package is still a script.
  if (s.test_framework != TestFramework::NoFramework) s.document_kind = DocumentKind::Test;
  else if (text.starts_with("#!")) s.document_kind = DocumentKind::Script;
  else if (s.package_name) s.document_kind = DocumentKind::Module;

  for (const std::string& m : environment.module_names)
    if (!m.empty()) s.module_names.push_back(m);
  // std::unique removes just neighbouring duplicates, so the names have to be sorted first.
  std::sort(s.module_names.begin(), s.module_names.end());
  s.module_names.erase(std::unique(s.module_names.begin(), s.module_names.end()), s.module_names.end());
  s.indexed_methods = environment.indexed_methods;
  return s;
}

// Every flag starts as true, so a value-initialised `{}` asks for all the facts; callers that want
// fewer must clear flags explicitly.
struct DocumentWideFacts {
  bool argument_style = true;
  bool done_testing = true;
  bool package_methods = true;
  bool any() const { return argument_style || done_testing || package_methods; }
};

void add_document_wide_facts(SemanticInlineContext& s, const std::vector<std::string_view>& lines,
                             DocumentWideFacts wanted) {
  if (wanted.argument_style) s.argument_style = argument_style_of(lines);
  if (wanted.done_testing) s.has_done_testing = std::any_of(lines.begin(), lines.end(), line_calls_done_testing);
  // Without a current package there is nothing to collect, and the list stays as it was.
  if (wanted.package_methods && s.package_name) s.package_methods = package_methods_of(lines, *s.package_name, s.sub_name);
}

} // namespace

// For callers that have already split the text. `lines` must be the lines of this same `text`,
// since facts from both are combined.
SemanticInlineContext semantic_context(std::string_view text, const std::vector<std::string_view>& lines,
                                       std::string_view dbi_text, const PreparedInlineCompletionContext& prepared,
                                       const InlineCompletionEnvironment& environment) {
  SemanticInlineContext s = local_facts(text, dbi_text, prepared, environment);
  add_document_wide_facts(s, lines, {});
  return s;
}

SemanticInlineContext semantic_context_for_rules(std::string_view text, std::string_view dbi_text,
                                                 const PreparedInlineCompletionContext& prepared,
                                                 const InlineCompletionEnvironment& environment) {
  SemanticInlineContext s = local_facts(text, dbi_text, prepared, environment);
  // Where each fact is read: the sub body template, the blank line of a
  // test, the method names after an arrow.
  DocumentWideFacts wanted;
  // Tested directly and not through `s.intent`, which holds just the first form that matched.
  wanted.argument_style =
      match_sub_declaration(prepared.line_prefix) && prepared.current_line.find('{') == std::string::npos;
  wanted.done_testing = s.document_kind == DocumentKind::Test && is_blank(prepared.line_prefix);
  wanted.package_methods = s.intent == InlineIntent::MethodArrow;
  // The text is split only when some fact is wanted. Facts not asked for keep their default
  // values, so a rule that starts to read one elsewhere must widen the conditions above.
  if (wanted.any()) add_document_wide_facts(s, normalized_lines(text), wanted);
  return s;
}

} // namespace vandrel::ide::inline_rules
