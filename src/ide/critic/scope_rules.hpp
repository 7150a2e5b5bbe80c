// The native rules that read the scope analysis (unused, undeclared and
// uninitialised variables, parameters, shadowing, redeclaration, captures
// without a match, barewords under strict). They share one analysis per
// registry pass: `CriticScopeAnalysis` runs the pragma tracker and the scope
// analyzer once, the first time a rule asks, and the symbol table (for the
// rename fixes) and the strict-and-warnings lint (for the two pragma rules)
// once as well. Single-threaded: one object per `check` call.
#pragma once

#include "ide/critic/native_registry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel::ide::critic {

class CriticScopeAnalysis {
public:
  // `precomputed` and `precomputed_symbols`, when given, are the
  // document's analysis and symbol table made by the caller for the same
  // text and tree; they must outlive this object.
  // `reuse`: what else the caller made of the same tree (its pointers must
  // outlive this object too).
  CriticScopeAnalysis(const CriticContext& context, const std::vector<semantic::ScopeIssue>* precomputed,
                      const semantic::SymbolTable* precomputed_symbols = nullptr, const CriticReuse& reuse = {});
  ~CriticScopeAnalysis();
  CriticScopeAnalysis(const CriticScopeAnalysis&) = delete;
  CriticScopeAnalysis& operator=(const CriticScopeAnalysis&) = delete;

  const std::vector<semantic::ScopeIssue>& issues();
  const semantic::SymbolTable& symbols();
  // Whether `word` stands in the text as a whole word (letters, digits,
  // `_` and bytes above 0x7F make words).
  bool has_word(std::string_view word);
  // `critic_span_range` through a line table built once: the rules place
  // many edits in one document.
  CriticRange span_range(std::size_t start, std::size_t end);
  // Whether the diagnostics provider's strict-and-warnings lint reports
  // `code` (PL100, PL101) on the document: the lint runs once for both
  // pragma rules.
  bool pragma_lint_reports(std::string_view code);
  // The unreachable-code lint's records on the document, run once.
  const diagnostics::DiagnosticList& unreachable_code();
  // How many times the analyzer ran for this object (0 or 1).
  std::size_t analyses() const { return analyses_; }

private:
  const CriticContext& context_;
  const std::vector<semantic::ScopeIssue>* precomputed_;
  const semantic::SymbolTable* precomputed_symbols_;
  std::optional<std::vector<semantic::ScopeIssue>> issues_;
  std::unique_ptr<semantic::SymbolTable> symbols_;
  std::optional<std::unordered_set<std::string_view>> words_;
  std::size_t word_lookups_ = 0;
  std::optional<std::vector<std::string>> pragma_lint_codes_;
  const std::vector<std::string>* precomputed_pragma_lint_codes_;
  const diagnostics::DiagnosticList* precomputed_unreachable_;
  std::optional<diagnostics::DiagnosticList> unreachable_;
  std::vector<std::size_t> line_starts_;
  std::size_t analyses_ = 0;
};

// The sigil run at the front of `name` (`$`, `%`, `&`, `*`, `@`) and the rest.
std::pair<std::string_view, std::string_view> split_sigil(std::string_view name);
// `$count` to `$_count`; a name without a sigil first gets "_" in front.
std::string prefixed_unused_name(std::string_view name);

using ScopeRuleCheck = void (*)(const CriticContext& context, CriticScopeAnalysis& analysis,
                                std::vector<CriticFinding>& out);

void rule_unused_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_unused_parameter(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_duplicate_parameter(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_parameter_shadows_global(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_duplicate_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_shadowed_lexical(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_capture_without_match(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_undeclared_variable(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_uninitialized_variable(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);
void rule_unquoted_bareword(const CriticContext& c, CriticScopeAnalysis& a, std::vector<CriticFinding>& out);

} // namespace vandrel::ide::critic
