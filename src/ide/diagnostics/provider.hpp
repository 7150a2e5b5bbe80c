// `DiagnosticsProvider`: one parsed document in, its native diagnostics out:
// parse errors, scope issues, heredoc anti-patterns and every lint in one
// fixed order, then the two clean-up steps. A pure function of its
// arguments (the native-library check aside, which looks at library
// directories): no state between calls, no locks, safe on any thread.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/semantic_filter.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/text_words.hpp"
#include "parser/parse.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic {
class ScopeMemo;
}

namespace vandrel::ide::diagnostics {

class DirectoryListings;

struct ProviderOptions {
  // Absent: the missing-module pass does not run.
  ModuleResolver module_resolver;
  // Directories named in the plain missing-module message.
  std::vector<std::string> include_paths;
  // Present: the labelled message form and the context suggestion.
  std::optional<LabelledIncludePaths> labelled_include_paths;
  // The document's file-system path (missing-package lint).
  std::optional<std::string> file_path;
  // Workspace folder directories: a native-library call's `libpath` is only
  // searched inside one.
  std::vector<std::string> workspace_folders;
  // The connection's cache of directory listings (native-library lookups);
  // none: each directory is read when looked in.
  DirectoryListings* directory_listings = nullptr;
  // The file of a module, when it can be found: a variable a module exports
  // by default is declared by its `use`. Absent: such a variable is taken
  // as possibly imported. An empty path: the search gave up before it knew,
  // so nothing is concluded from the module's absence.
  std::function<std::optional<std::string>(std::string_view module)> module_file;
  // The document's workspace facts, when the index holds it: scope issues
  // then go through the semantic filter. Absent: they pass unfiltered.
  std::optional<ScopeSemanticContext> semantic;
  // Given: receives the scope analyzer's issues of this run, unfiltered, so
  // a later pass over the same text and tree (the critic) need not analyse
  // again.
  std::vector<semantic::ScopeIssue>* scope_issues_out = nullptr;
  // Given: the symbol table `semantic::extract_symbols` makes of this very
  // text and tree, already built for the document; the run uses it instead
  // of extracting again.
  const semantic::SymbolTable* symbol_table = nullptr;
  // Given: receives the codes the strict-and-warnings lint reports on this
  // tree (PL100, PL101, ...), which the critic's pragma rules read.
  std::vector<std::string>* pragma_lint_codes_out = nullptr;
  // Given: receives the unreachable-code lint's records of this run as the
  // lint made them (before the clean-up steps), which the critic restates.
  DiagnosticList* unreachable_code_out = nullptr;
  // Given: this tree's top-level statements, keyed (`statement_keys`); the
  // lints that judge each statement by itself then walk only statements
  // `clean_statements` does not hold, and it learns this run's clean ones.
  const std::vector<StatementKey>* statements = nullptr;
  CleanStatements* clean_statements = nullptr;
  // Given with `statements`: the same for the unreachable-code lint, whose
  // walk inside a statement depends on the file's goto labels too.
  CleanStatements* clean_unreachable = nullptr;
  // Given with `statements`: the statements that hold no
  // comparison, bareword open or assignment in a condition, and those that
  // hold no labelled loop control outside a sub; those lints then look
  // only inside the others (what they find there still reads the symbol
  // table afresh).
  CleanStatements* clean_comparisons = nullptr;
  CleanStatements* clean_loop_labels = nullptr;
  // Given with `statements`: what the scope analysis of the document's
  // last version kept; subs whose walk would read the same take their
  // issues from it, and it keeps this run's.
  semantic::ScopeMemo* scope_memo = nullptr;
  // Given with `statements`: what the duplicate-sub lint found over the
  // document's last version; kept while the statements holding subs and
  // packages are the same, and it keeps this run's.
  DuplicateSubsMemo* duplicate_subs = nullptr;
  // Given: the node index of this very tree (`keyed_tree`); the run uses it
  // instead of walking the tree for one.
  const NodeIndex* nodes = nullptr;
  // Given: the counts of the words the whole-text pre-checks look for, made
  // for this very text; the run reads them instead of searching the text.
  const TextWords* words = nullptr;
};

class DiagnosticsProvider {
public:
  static DiagnosticList get_diagnostics_with_path_and_semantics_impl(const parser::Node& root,
                                                                     const std::vector<parser::ParseError>& errors,
                                                                     std::string_view source,
                                                                     const ProviderOptions& options = {});
};

// The record of one scope issue: code, severity, texts, notes and tags.
Diagnostic scope_issue_diagnostic(const semantic::ScopeIssue& issue);

// Step 1 alone: the records of the parser's errors, in the parser's order.
DiagnosticList parse_error_records(const std::vector<parser::ParseError>& errors, std::string_view source);

// Removes the "PL700" record of every range that also has a "PL701" one.
void suppress_unused_imports_for_missing_modules(DiagnosticList& list);
// Drops duplicates, thins parse errors by position (one per 10 bytes) and
// returns parse errors first, then the rest sorted by position, severity,
// code and message.
void deduplicate_diagnostics(DiagnosticList& list);

} // namespace vandrel::ide::diagnostics
