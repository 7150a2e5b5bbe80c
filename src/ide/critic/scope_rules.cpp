// The scope-based native rules: each takes the analyzer's issues of one
// kind, in the analyzer's order, and adds its texts and, where one keeps the
// program's meaning, a fix.
#include "ide/critic/scope_rules.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/diagnostics/imported_variables.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/rename/lexical_rename.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::ide::critic {

// Turns the scope analyzer's issues into critic findings. A rule filters the shared issue list by
// one kind, fills the variable's name into a title and, where its checks on text, tree and symbols
// pass, attaches a fix made of byte-range edits. The analysis object passed to the rules keeps
// what they share (issues, symbols, lint results, word set, line table), made at the first request
// and then reused. Results the caller hands in are used instead of computing them. They are held
// by pointer and the context by reference, so all of these must outlive the object.
CriticScopeAnalysis::CriticScopeAnalysis(const CriticContext& context,
                                         const std::vector<semantic::ScopeIssue>* precomputed,
                                         const semantic::SymbolTable* precomputed_symbols,
                                         const CriticReuse& reuse)
    : context_(context), precomputed_(precomputed), precomputed_symbols_(precomputed_symbols),
      precomputed_pragma_lint_codes_(reuse.pragma_lint_codes), precomputed_unreachable_(reuse.unreachable_code) {}

// The caller's list wins. Otherwise the lint runs on the first call and the reference returned
// stays good for the life of this object.
const diagnostics::DiagnosticList& CriticScopeAnalysis::unreachable_code() {
  if (precomputed_unreachable_) return *precomputed_unreachable_;
  if (!unreachable_) {
    // The lint appends to an existing list, so an empty one is made first. A document without
    // findings still leaves the optional engaged, which keeps the lint from running again.
    unreachable_.emplace();
    diagnostics::check_unreachable_code(context_.root, *unreachable_);
  }
  return *unreachable_;
}

// Defined here, where SymbolTable is a complete type, as the unique_ptr member needs in order to
// delete it.
CriticScopeAnalysis::~CriticScopeAnalysis() = default;

const std::vector<semantic::ScopeIssue>& CriticScopeAnalysis::issues() {
  if (precomputed_) return *precomputed_;
  if (!issues_) {
    // Counts only runs made here: with a precomputed list the count stays 0.
    ++analyses_;
    issues_ = semantic::ScopeAnalyzer{}.analyze(context_.root, context_.text,
                                                perl::PragmaTracker::build(context_.root));
  }
  return *issues_;
}

const semantic::SymbolTable& CriticScopeAnalysis::symbols() {
  if (precomputed_symbols_) return *precomputed_symbols_;
  if (!symbols_)
    symbols_ = std::make_unique<semantic::SymbolTable>(semantic::extract_symbols(context_.text, context_.root));
  return *symbols_;
}

// Answers by membership in a list of codes, either the caller's or one gathered from a single run
// of the lint.
bool CriticScopeAnalysis::pragma_lint_reports(std::string_view code) {
  if (precomputed_pragma_lint_codes_) {
    // The caller's list is taken as complete: a code missing from it gives false, and the lint is
    // not run to make sure.
    const auto& codes = *precomputed_pragma_lint_codes_;
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  if (!pragma_lint_codes_) {
    diagnostics::DiagnosticList lint;
    diagnostics::check_strict_warnings(context_.root, perl::PragmaTracker::build(context_.root), lint);
    // Engaged before the loop, so a lint without records still counts as done. Records without a
    // code are left out, and repeated codes do no harm because only membership is asked.
    pragma_lint_codes_.emplace();
    for (const auto& d : lint)
      if (d.code) pragma_lint_codes_->push_back(*d.code);
  }
  return std::find(pragma_lint_codes_->begin(), pragma_lint_codes_->end(), code) != pragma_lint_codes_->end();
}

namespace scope_rules {

// Bytes from 0x80 up count as word characters, so a name next to a UTF-8 letter is part of a
// longer word: `caf` is not found in `café`. The cast matters where char is signed, since such a
// byte would compare as negative.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

} // namespace scope_rules

// The first four lookups scan the text; the fifth builds the word set, which answers from then on.
// Both ways must agree on what a word is, or the answer would depend on how many names were asked
// before.
bool CriticScopeAnalysis::has_word(std::string_view word) {
  // A few lookups scan the text; the set of its words pays off only for
  // many (a request for one fix asks about a handful of names).
  constexpr std::size_t kScannedLookups = 4;
  if (!words_ && word_lookups_ < kScannedLookups) {
    ++word_lookups_;
    // The set holds only runs of word characters, so the scan must turn away anything else too:
    // `a::b` would otherwise be found by the scan but not by the set.
    if (word.empty() || !std::all_of(word.begin(), word.end(), scope_rules::is_word_char)) return false;
    // A hit inside a longer word moves the search on by one byte. For `count` in `counter count`
    // the hit at 0 fails because `e` follows, and the one at 8 ends the text and succeeds.
    for (std::size_t pos = 0; (pos = context_.text.find(word, pos)) != std::string_view::npos; ++pos) {
      const bool before = pos > 0 && scope_rules::is_word_char(context_.text[pos - 1]);
      const std::size_t after = pos + word.size();
      if (!before && !(after < context_.text.size() && scope_rules::is_word_char(context_.text[after]))) return true;
    }
    return false;
  }
  if (!words_) {
    // The set stores views rather than copies, so it depends on the context's text staying in
    // place.
    words_.emplace();
    base::for_each_word(context_.text, scope_rules::is_word_char,
                        [this](std::string_view word, std::size_t) { words_->insert(word); });
  }
  return words_->contains(word);
}

CriticRange CriticScopeAnalysis::span_range(std::size_t start, std::size_t end) {
  const std::string_view text = context_.text;
  // Empty means not built yet: offset 0 is pushed before anything else, so even an empty text
  // leaves one entry.
  if (line_starts_.empty()) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }
  const auto at = [&](std::size_t offset) {
    const std::size_t o = std::min(offset, text.size());
    // Finds the first line start beyond the offset and steps back one. The entry 0 is never beyond
    // it, so the step back stays inside the table. An offset just after a newline belongs to the
    // new line.
    const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), o) - 1;
    // Lines and columns are counted in 64 bits and capped at the 32-bit maximum, so a huge value
    // saturates instead of wrapping to a small one.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t column = 0;
    for (std::size_t i = *it; i < o; ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    const auto line = static_cast<std::uint64_t>(it - line_starts_.begin());
    return CriticPosition{o, static_cast<std::uint32_t>(std::min(line, kMax)),
                          static_cast<std::uint32_t>(std::min(column, kMax))};
  };
  // Offsets past the text are pulled back to its end, and an end before the start becomes an empty
  // range at the start: 9 and 4 in a text of 20 bytes give 9 to 9.
  const std::size_t s = std::min(start, text.size());
  const std::size_t e = std::max(std::min(end, text.size()), s);
  return {at(s), at(e)};
}

namespace scope_rules {

namespace sk = parser::kinds;
using semantic::ScopeIssue;
using semantic::ScopeIssueKind;

bool is_sigil_char(char c) { return c == '$' || c == '%' || c == '&' || c == '*' || c == '@'; }

// Replaces the first `{}` only. The inserted value is not searched, so braces in it stay as they
// are, and a pattern without a placeholder comes back unchanged.
std::string fill_pattern(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// What sets one rule apart from another. The id also serves as the finding's code, `kind` selects
// the issues, and only `title` has its `{}` filled: the explanation is copied as it stands.
struct ScopeRuleTexts {
  std::string_view id;
  CriticCategory category;
  std::uint8_t severity;
  ScopeIssueKind kind;
  std::string_view title;
  std::string_view explanation;
};

// Leaves the fix unset, so a finding is complete without one and the rule's callback adds it if it
// can.
CriticFinding finding_for(CriticScopeAnalysis& a, const ScopeRuleTexts& t, const ScopeIssue& issue) {
  CriticFinding f;
  f.rule_id = std::string(t.id);
  f.code = std::string(t.id);
  f.title = fill_pattern(t.title, issue.variable_name);
  f.explanation = std::string(t.explanation);
  f.range = a.span_range(issue.range.start, issue.range.end);
  f.severity = t.severity;
  f.category = t.category;
  return f;
}

// The callback has two jobs: it may set the finding's fix, and its result decides whether the
// finding is kept. Returning true without a fix reports the issue alone; false drops it.
template <class FixFn>
void run_rule(CriticScopeAnalysis& a, std::vector<CriticFinding>& out, const ScopeRuleTexts& t, FixFn&& fix) {
  for (const ScopeIssue& issue : a.issues()) {
    if (issue.kind != t.kind) continue;
    CriticFinding f = finding_for(a, t, issue);
    if (!fix(issue, f)) continue;
    out.push_back(std::move(f));
  }
}

// --- renames that keep the program's meaning --------------------------------
//
// The rename engine's scoped lexical rename (ide/rename/lexical_rename.hpp)
// gives the declaration and every bound use, or nothing. The new name must
// appear nowhere in the text, so it captures nothing.

bool name_in_text(std::string_view text, std::string_view bare) {
  // Looks for a whole word in any slice, whose edges count as word boundaries. Sigils are not word
  // characters, so `$x`, `@x` and `%x` all contain the word `x`. Callers must not pass an empty
  // word.
  std::size_t pos = 0;
  while ((pos = text.find(bare, pos)) != std::string_view::npos) {
    const bool before = pos > 0 && is_word_char(text[pos - 1]);
    const bool after = pos + bare.size() < text.size() && is_word_char(text[pos + bare.size()]);
    if (!before && !after) return true;
    pos += 1;
  }
  return false;
}

std::size_t statement_end(const parser::Node& root, std::size_t decl_start, std::size_t decl_end) {
  return rename::declaration_statement_end(root, decl_start, decl_end);
}

std::optional<std::vector<CriticFixEdit>> rename_edits(const CriticContext& c, CriticScopeAnalysis& a,
                                                       const ScopeIssue& issue, std::string_view new_bare) {
  // The test covers the whole text, comments and strings included, and ignores sigils: an
  // `@_count` anywhere blocks a rename to `$_count`.
  if (a.has_word(new_bare)) return std::nullopt;
  const auto sites =
      rename::scoped_lexical_rename_sites(c.text, c.root, a.symbols(), issue.range.start, issue.variable_name);
  if (!sites) return std::nullopt;
  // Sites are treated as offsets of the name after its sigil, so the sigil in the text stays
  // untouched. For `$count` with a site at 11, bytes 11 to 16 are replaced by `_count`.
  const std::size_t bare_size = split_sigil(issue.variable_name).second.size();
  std::vector<CriticFixEdit> edits;
  for (const std::size_t at : *sites) edits.push_back({std::string(new_bare), a.span_range(at, at + bare_size)});
  return edits;
}

// A rename fix titled with the new full name.
void add_rename_fix(const CriticContext& c, CriticScopeAnalysis& a, const ScopeIssue& issue, CriticFinding& f,
                    std::string_view title_pattern, const std::string& new_name) {
  // The title shows the new name with its sigil while the edits insert it without. When no edits
  // can be given the fix stays unset and the finding is still reported.
  if (auto edits = rename_edits(c, a, issue, split_sigil(new_name).second))
    f.fix = CriticFix{fill_pattern(title_pattern, new_name), std::move(*edits)};
}

// A rule whose fix renames the variable to `new_name(variable)`, titled by
// `title_pattern` with that name in it.
template <class NewName>
void run_renaming(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out,
                  const ScopeRuleTexts& t, std::string_view title_pattern, NewName&& new_name) {
  // Keeps every issue of the rule's kind, whether or not the rename could be made.
  run_rule(a, out, t, [&](const ScopeIssue& issue, CriticFinding& f) {
    add_rename_fix(c, a, issue, f, title_pattern, new_name(issue.variable_name));
    return true;
  });
}

// --- the rule texts ----------------------------------------------------------

constexpr ScopeRuleTexts kUnusedLexical{
    "native.variables.unused_lexical", CriticCategory::Semantic, 4, ScopeIssueKind::UnusedVariable,
    "Lexical variable '{}' is declared but never used",
    "Remove the lexical variable, use it, or prefix it with '_' to mark it intentionally unused."};
// The advice to prefix with '_' is what `prefixed_unused_name` carries out for this rule and the
// unused lexical one, so wording and fix must change together.
constexpr ScopeRuleTexts kUnusedParameter{
    "native.variables.unused_parameter", CriticCategory::Semantic, 4, ScopeIssueKind::UnusedParameter,
    "Parameter '{}' is never used", "Use the parameter or prefix it with '_' to mark it intentionally unused."};
constexpr ScopeRuleTexts kDuplicateParameter{
    "native.variables.duplicate_parameter", CriticCategory::Semantic, 5, ScopeIssueKind::DuplicateParameter,
    "Parameter '{}' appears more than once in this signature",
    "Remove the duplicate parameter or rename it so every signature binding is unique."};
constexpr ScopeRuleTexts kParameterShadowsGlobal{
    "native.variables.parameter_shadows_global", CriticCategory::Semantic, 4, ScopeIssueKind::ParameterShadowsGlobal,
    "Parameter '{}' shadows an outer declaration",
    "Rename the parameter or use the outer variable directly to avoid confusing scope shadowing."};
constexpr ScopeRuleTexts kDuplicateLexical{
    "native.variables.duplicate_lexical", CriticCategory::Semantic, 5, ScopeIssueKind::VariableRedeclaration,
    "Lexical variable '{}' is declared more than once in the same scope",
    "Remove the duplicate lexical declarator or assign to the existing lexical variable."};
constexpr ScopeRuleTexts kShadowedLexical{
    "native.variables.shadowed_lexical", CriticCategory::Semantic, 4, ScopeIssueKind::VariableShadowing,
    "Lexical variable '{}' shadows an outer declaration",
    "Rename the inner lexical variable or use the outer variable directly to avoid confusing scope shadowing."};
constexpr ScopeRuleTexts kCaptureWithoutMatch{
    "native.regex.capture_without_match", CriticCategory::Semantic, 4, ScopeIssueKind::CaptureWithoutMatch,
    "Capture variable '{}' used without a preceding regex match in scope",
    "Capture variables are set by the most recent successful regex match. Using them without a match in scope may "
    "read undef or a stale value."};
constexpr ScopeRuleTexts kUndeclared{
    "native.variables.undeclared", CriticCategory::Semantic, 4, ScopeIssueKind::UndeclaredVariable,
    "Variable '{}' is used but not declared",
    "Declare the variable with 'my', 'our', or 'local' before use. Under 'use strict' this is a compile-time error."};
constexpr ScopeRuleTexts kUninitialized{
    "native.variables.uninitialized", CriticCategory::Semantic, 4, ScopeIssueKind::UninitializedVariable,
    "Variable '{}' used before initialization",
    "Assign a value to the variable before its first use to avoid unintended undef reads."};
constexpr ScopeRuleTexts kUnquotedBareword{
    "native.syntax.unquoted_bareword", CriticCategory::Syntax, 4, ScopeIssueKind::UnquotedBareword,
    "Bareword '{}' not allowed under strict",
    "Barewords are ambiguous under use strict. Quote the string explicitly, declare a filehandle, or import the "
    "symbol."};

// The spans of variables assigned by a plain `=` statement (`$t = 0;`): the
// only place where adding `my` declares without changing what runs.
std::vector<std::pair<std::size_t, std::size_t>> plain_assignments(const parser::Node& root) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  parser::walk(root, [&spans](const parser::Node& node) {
    // The assignment must be the statement's whole expression, and its left side a variable node
    // itself. `+=` fails the operator test: it reads the old value, which a fresh `my` would not
    // have.
    if (const auto* e = node.kind.get_if<sk::ExpressionStatement>(); e && e->expression) {
      if (const auto* as = e->expression->kind.get_if<sk::Assignment>();
          as && as->op == "=" && as->lhs && as->lhs->kind.is<sk::Variable>())
        spans.emplace_back(as->lhs->location.start, as->lhs->location.end);
    }
  });
  return spans;
}

} // namespace scope_rules

// Both parts are views into `name`, which must outlive them. `$$ref` splits into `$$` and `ref`; a
// name made of sigils alone leaves the second part empty.
std::pair<std::string_view, std::string_view> split_sigil(std::string_view name) {
  std::size_t n = 0;
  while (n < name.size() && scope_rules::is_sigil_char(name[n])) ++n;
  return {name.substr(0, n), name.substr(n)};
}

// `@items` becomes `@_items`, `foo` becomes `_foo`, and an empty name gives just `_`.
std::string prefixed_unused_name(std::string_view name) {
  if (!name.empty() && scope_rules::is_sigil_char(name.front())) {
    std::string out(1, name.front());
    out += '_';
    out += name.substr(1);
    return out;
  }
  std::string out = "_";
  out += name;
  return out;
}

// For `$count` the fix offers `$_count`. An existing `_count` elsewhere in the text leaves the
// finding without a fix.
void rule_unused_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_renaming(c, a, out, scope_rules::kUnusedLexical, "Rename to '{}'", prefixed_unused_name);
}

namespace scope_rules {

// The variable's name with `before` and `after` around it, its sigil kept.
std::string renamed_variable(std::string_view variable, std::string_view before, std::string_view after) {
  // The additions go around the part after the sigil: `$x` with `p_` in front gives `$p_x`, and
  // with `_2` behind gives `$x_2`.
  const auto [sigil, rest] = split_sigil(variable);
  std::string renamed(sigil);
  renamed += before;
  renamed += rest;
  renamed += after;
  return renamed;
}

} // namespace scope_rules

void rule_unused_parameter(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_renaming(c, a, out, scope_rules::kUnusedParameter, "Rename to '{}'", prefixed_unused_name);
}

void rule_duplicate_parameter(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  // The body's uses belong to the last of the duplicates: they move with it.
  scope_rules::run_renaming(c, a, out, scope_rules::kDuplicateParameter, "Rename duplicate parameter to '{}'",
                            [](std::string_view name) { return scope_rules::renamed_variable(name, "", "_2"); });
}

// Renames the parameter and the uses bound to it, `$x` to `$p_x`; uses of the outer variable keep
// their name.
void rule_parameter_shadows_global(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_renaming(c, a, out, scope_rules::kParameterShadowsGlobal, "Rename parameter to '{}'",
                            [](std::string_view name) { return scope_rules::renamed_variable(name, "p_", ""); });
}

// Only the inner declaration and its uses take the new name, `$x` to `$inner_x`, so the outer
// variable is no longer hidden.
void rule_shadowed_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_renaming(c, a, out, scope_rules::kShadowedLexical, "Rename to '{}'", [](std::string_view variable) {
    return scope_rules::renamed_variable(variable, "inner_", "");
  });
}

void rule_duplicate_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  // Each early `return true` below reports the redeclaration without a fix. Only a declaration
  // that passes all the checks is offered the removal of its `my`.
  scope_rules::run_rule(a, out, scope_rules::kDuplicateLexical, [&](const auto& issue, CriticFinding& f) {
    const std::string_view text = c.text;
    const std::size_t s = std::min(issue.range.start, text.size());
    // The search for the newline starts one byte before the variable, so `s == 0` is handled
    // apart: `s - 1` would wrap around.
    const std::size_t line_start = s == 0 ? 0 : (text.rfind('\n', s - 1) == std::string_view::npos ? 0 : text.rfind('\n', s - 1) + 1);
    const std::string_view prefix = text.substr(line_start, s - line_start);
    // Takes the nearest `my ` before the variable on the same line; a `my` on an earlier line
    // gives no fix.
    const std::size_t my = prefix.rfind("my ");
    if (my == std::string_view::npos) return true;
    // Only white space may stand between `my` and the variable. In `my ($a, $x)` the text between
    // holds `($a, `, and dropping `my` there would affect the whole list.
    if (!base::trim(prefix.substr(my + 3), base::unicode_white_space).empty()) return true;
    // Without `my` a declaration without a value would keep the old one:
    // only `my $x = ...` becomes a plain assignment of the same value.
    const std::size_t var_end = std::min(std::max(issue.range.end, s), text.size());
    const std::string_view after = base::trim_start(text.substr(var_end), base::unicode_white_space);
    // Accepts a plain `=` and turns away the operators that merely begin with it. `my $x;` fails
    // here too, since `;` follows the name.
    if (!after.starts_with('=') || after.starts_with("==") || after.starts_with("=~") || after.starts_with("=>"))
      return true;
    // The same storage then serves both: nothing between the declarations
    // may have captured the first (a closure, a reference), and the value
    // may not name the variable (`my $cb = sub { &$cb }` calls the old one).
    const auto sigil_bare = split_sigil(issue.variable_name);
    const std::string_view sigil = sigil_bare.first, bare = sigil_bare.second;
    // The kind tells `$x` from `@x`, which share one entry in the symbol table. A sigil without a
    // kind, or a name that is only sigils, gets no fix.
    const auto kind = semantic::kind_for_sigil(sigil);
    if (!kind || bare.empty()) return true;
    const std::size_t statement_end = std::min(scope_rules::statement_end(c.root, s, var_end), text.size());
    // Searches from the variable's end to the statement's end. The match ignores sigils, so `my $x
    // = @x;` gets no fix either, which errs on the side of leaving the code alone.
    if (scope_rules::name_in_text(text.substr(var_end, statement_end - var_end), bare)) return true;
    const semantic::SymbolTable& table = a.symbols();
    const auto declared = table.symbols.find(bare);
    if (declared == table.symbols.end()) return true;
    // Picks the latest declaration of the same kind that starts before this one. With starts at
    // 10, 40 and 90 and this one at 90, the one at 40 is taken.
    const semantic::Symbol* earlier = nullptr;
    for (const auto& sym : declared->second)
      if (sym.kind == *kind && sym.location.start < s && (!earlier || sym.location.start > earlier->location.start))
        earlier = &sym;
    if (!earlier) return true;
    const std::string_view between = text.substr(earlier->location.start, s - earlier->location.start);
    // A plain text test that also sees strings and comments: a `"done\n"` between the two
    // declarations is enough to withhold the fix, because of its backslash.
    if (scope_rules::name_in_text(between, "sub") || between.find('\\') != std::string_view::npos) return true;
    // `my` counts from the line's start, so the line's offset is added back. With the line at 20
    // and the variable at 23, bytes 20 to 23 are deleted and `my $x = 2;` becomes `$x = 2;`.
    const std::size_t at = line_start + my;
    f.fix = CriticFix{"Remove duplicate 'my' declaration", {{"", a.span_range(at, at + 3)}}};
    return true;
  });
}

// Reports every issue of this kind and leaves the fix unset.
void rule_capture_without_match(const CriticContext&, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_rule(a, out, scope_rules::kCaptureWithoutMatch, [](const auto&, CriticFinding&) { return true; });
}

void rule_undeclared_variable(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  // Filled at the first issue that needs it and reused for the rest, so the tree is walked at most
  // once and a document without such issues is not walked for it.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> assigned;
  // The modules cannot be read here: a plain `use M;` may export anything,
  // as in the diagnostics provider without a module lookup.
  std::optional<diagnostics::ImportedVariables> imports;
  scope_rules::run_rule(a, out, scope_rules::kUndeclared, [&](const auto& issue, CriticFinding& f) {
    if (!imports) imports.emplace(c.root, diagnostics::ModuleFileLookup{});
    // Returning false drops the finding: a name that an import may supply is not called
    // undeclared. A name of a single byte is not put to this test.
    if (issue.variable_name.size() >= 2 && imports->may_import(issue.variable_name, issue.range.start)) return false;
    if (!assigned) assigned = scope_rules::plain_assignments(c.root);
    const std::pair<std::size_t, std::size_t> span{issue.range.start, issue.range.end};
    const std::string_view sigil = split_sigil(issue.variable_name).first;
    // Exactly one sigil is required, since `my $$t` is not a Perl declaration. The text at the
    // range must also read as the reported name, because the edit replaces it whole; the end is
    // checked before `substr` uses the range.
    if (sigil.size() == 1 && std::find(assigned->begin(), assigned->end(), span) != assigned->end() &&
        issue.range.end <= c.text.size() &&
        c.text.substr(issue.range.start, issue.range.end - issue.range.start) == issue.variable_name) {
      // The edit rewrites the variable with `my` in front, so `$t = 0;` becomes `my $t = 0;`.
      std::string declared = "my " + issue.variable_name;
      f.fix = CriticFix{scope_rules::fill_pattern("Change to '{}'", declared),
                        {{declared, a.span_range(issue.range.start, issue.range.end)}}};
    }
    return true;
  });
}

// Adds no fix: the finding carries only the range and the texts.
void rule_uninitialized_variable(const CriticContext&, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_rule(a, out, scope_rules::kUninitialized, [](const auto&, CriticFinding&) { return true; });
}

void rule_unquoted_bareword(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out) {
  scope_rules::run_rule(a, out, scope_rules::kUnquotedBareword, [&](const auto& issue, CriticFinding& f) {
    const std::string_view text = c.text;
    // Not clamped, so the fat comma test below compares it with the text's size before slicing. An
    // end that falls inside a UTF-8 character skips that test and the word is reported.
    const std::size_t end = issue.range.end;
    // A qualified word names a sub of a module loaded at compile time,
    // which this one file cannot see (`Symbol::gensym`, a constant).
    if (issue.variable_name.find("::") != std::string::npos || issue.variable_name.find('\'') != std::string::npos)
      return false;
    // A word before a fat comma is quoted by it.
    if (end <= text.size() && (end == text.size() || !base::is_utf8_continuation(static_cast<unsigned char>(text[end]))) &&
        base::trim_start(text.substr(end), base::unicode_white_space).starts_with("=>"))
      return false;
    // The fix puts double quotes around the word, so `foo` becomes `"foo"`. Names holding `::` or
    // `'` have been dropped above and do not get here.
    const std::string quoted = "\"" + issue.variable_name + "\"";
    f.fix = CriticFix{"Quote as " + quoted, {{quoted, a.span_range(issue.range.start, issue.range.end)}}};
    return true;
  });
}

} // namespace vandrel::ide::critic
