// The native critic: rules over one document's syntax tree and text, their
// findings (title, explanation, related places, an optional fix), the
// registry of a profile that runs them and filters what they find by the
// include and exclude lists, the minimum severity and the document's
// suppression comments ("## no critic NAME..." or "## no vandrel-critic
// NAME..." at the start of a line, for the whole document).
// Stateless and thread-safe: rules are plain functions.
#pragma once

#include "ide/critic/critic_types.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/text_words.hpp"
#include "semantic/support/analysis_forward.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::critic {

enum class CriticCategory : std::uint8_t { Syntax, Semantic, Workspace, Style, Maintainability, Security, Documentation };
std::string_view critic_category_name(CriticCategory category);

struct CriticRelatedInformation {
  std::string message;
  CriticRange range;
};

struct CriticFixEdit {
  std::string new_text;
  CriticRange range;
};

struct CriticFix {
  std::string title;
  std::vector<CriticFixEdit> edits;
};

struct CriticFinding {
  std::string rule_id;
  std::string title;
  std::string explanation;
  std::string code;
  std::vector<CriticRelatedInformation> related_information;
  std::optional<CriticFix> fix;
  CriticRange range;
  std::uint8_t severity = 3;
  CriticCategory category = CriticCategory::Syntax;
};

enum class NativeCriticProfile : std::uint8_t { Recommended, Strict };

struct CriticContext {
  std::string_view text;
  const parser::Node& root;
  const CriticConfig& config;
  // When given: the counts of this very text's words, read instead of
  // searching the text.
  const diagnostics::TextWords* words = nullptr;
};

// The names the document's suppression comments list, in text order.
std::vector<std::string> critic_suppressions(std::string_view text);

// The range of a byte span: clamped, never reversed.
CriticRange critic_span_range(std::string_view text, std::size_t start, std::size_t end);

class CriticScopeAnalysis;

// What a caller that has already analysed this very text and tree hands a
// run, and what it keeps for the document between runs; every member may be
// null.
struct CriticReuse {
  // The codes the diagnostics provider's strict-and-warnings lint reported
  // (PL100, PL101, ...): the two pragma rules read them instead of running
  // the lint again.
  const std::vector<std::string>* pragma_lint_codes = nullptr;
  // The provider's unreachable-code records of this tree, as the lint made
  // them: the unreachable-code rule restates them instead of walking again.
  const diagnostics::DiagnosticList* unreachable_code = nullptr;
  // The tree's top-level statements, keyed, and the statements the
  // tree-walking rules found nothing in last time: with both, those rules
  // walk only the other statements, and `clean` learns this run's.
  const std::vector<diagnostics::StatementKey>* statements = nullptr;
  diagnostics::CleanStatements* clean = nullptr;
  // The counts of this very text's words (see `CriticContext`).
  const diagnostics::TextWords* words = nullptr;
};

class NativeCriticRegistry {
public:
  // A rule reads the tree and text (`check`) or the document's scope
  // analysis (`scope_check`); exactly one of the two is set.
  struct Rule {
    std::string_view id;
    CriticCategory category;
    std::uint8_t severity;
    void (*check)(const CriticContext& context, std::vector<CriticFinding>& out);
    void (*scope_check)(const CriticContext& context, CriticScopeAnalysis& analysis, std::vector<CriticFinding>& out);
  };

  static NativeCriticRegistry for_profile(NativeCriticProfile profile);
  // The admitted rules' findings that survive the severity and suppression
  // filters, by rule in registry order. The scope rules share one analysis
  // of the document: `scope_issues` and `symbols` when the caller has them
  // (made for the same text and tree), otherwise one run of each, only when
  // a rule asks.
  std::vector<CriticFinding> check(const CriticContext& context,
                                   const std::vector<semantic::ScopeIssue>* scope_issues = nullptr,
                                   const semantic::SymbolTable* symbols = nullptr,
                                   const CriticReuse& reuse = {}) const;
  // As `check`, and how many scope analyses it ran (0 or 1).
  std::vector<CriticFinding> check_counting(const CriticContext& context, std::size_t& analyses,
                                            const std::vector<semantic::ScopeIssue>* scope_issues = nullptr,
                                            const semantic::SymbolTable* symbols = nullptr,
                                            const CriticReuse& reuse = {}) const;
  std::vector<std::string_view> ids() const;
  // The severity a listed rule reports with; none for a rule not listed.
  std::optional<std::uint8_t> severity_of(std::string_view id) const;

private:
  std::vector<const Rule*> rules_;
};

} // namespace vandrel::ide::critic
