// A document's findings on its snapshot, with no lock held: the diagnostics
// provider (with the document's module resolver and include paths, and what
// the workspace's facts prove about it), dead code over the workspace index,
// the native or built-in critic and perlcritic through the critic service.
// The document pull and the workspace pull on top of them.
#include "server/features/diagnostics.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <variant>

#include <spdlog/spdlog.h>

#include "base/md5.hpp"
#include "base/thread_pool.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_state.hpp"
#include "documents/document_store.hpp"
#include "documents/parse_error_diagnostics.hpp"
#include "ide/critic/critic_types.hpp"
#include "ide/critic/native_registry.hpp"
#include "ide/diagnostics/dead_code.hpp"
#include "ide/diagnostics/directory_listings.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/provider.hpp"
#include "perl/modules/include_path_resolution.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "server/caches/diagnostics_reuse.hpp"
#include "server/caches/native_findings_cache.hpp"
#include "server/core.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/facts/fact_store.hpp"

namespace vandrel::server {

namespace dx = ide::diagnostics;

namespace {
// How long a diagnostics run waits for the background build of its tree's
// symbol table before making its own: a bound for a pool that is stuck, not
// a figure any build should come near.
constexpr std::chrono::milliseconds kSemanticsWait{2000};
// How long a diagnostics run keeps asking again for a module whose search
// ran out of its budget. The budget is wall-clock time: on a busy machine a
// search of a few stats can lose it to the scheduler alone, and an answer
// of "not known" drops findings a run on an idle machine makes. Each
// attempt keeps the configured budget; past these bounds (a file system
// that is stuck, or a budget of zero) the run goes on with what it knows.
constexpr std::chrono::milliseconds kLookupPatience{2000};
constexpr int kLookupAttempts = 5;
} // namespace

std::string diagnostic_result_id(std::string_view text) { return base::md5_hex(text); }

std::string dead_code_key(std::span<const dx::Diagnostic> dead_code, const DeadCodeFolds& folds) {
  std::string key;
  // Appended in place, each number as its bytes and each text after its
  // length (so no two sets run together alike): a module of unused subs
  // has a thousand of these, on every keystroke.
  std::size_t size = 0;
  for (const auto& d : dead_code) size += (d.code ? d.code->size() : 0) + d.message.size() + 32;
  key.reserve(size);
  const auto number = [&key](std::uint64_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof n); };
  for (const auto& d : dead_code) {
    if (!folds.empty() && d.code == "dead-code-variable" &&
        std::find(folds.begin(), folds.end(), std::pair{d.range.start, d.range.end}) != folds.end())
      continue;
    number(d.code ? d.code->size() + 1 : 0);
    if (d.code) key += *d.code;
    number(d.range.start);
    number(d.range.end);
    number(d.message.size());
    key += d.message;
  }
  return key;
}

std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message) {
  return dx::build_parse_error_hint(error, message);
}

namespace {

std::vector<documents::StoreDiagnostic> parse_errors_of(const documents::DocumentSnapshot& doc) {
  return documents::parse_error_diagnostics(doc.parse_errors, doc.text, doc.line_starts, &parse_error_hint);
}

// What the workspace's facts prove about the document, when the index holds
// this very text (the facts' offsets are then the document's): scope
// findings they show to be wrong are dropped. Copied under the index's read
// locks, which are released before the provider runs (its module lookups may
// take them again). A stale or missing copy filters nothing.
std::optional<dx::ScopeSemanticContext> indexed_semantic_context(const workspace::IndexCoordinator* coordinator,
                                                                  const std::string& uri, std::string_view text) {
  if (!coordinator) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator->index();
  if (!index.document_store().holds_text(uri, text)) return std::nullopt;
  return index.semantic_facts().with_shard_and_imports(
      base::uri_key(base::normalize_uri(uri)),
      [](std::shared_ptr<const workspace::facts::StoredFactShard> shard,
         const workspace::facts::ImportExportIndex& imports) -> std::optional<dx::ScopeSemanticContext> {
        if (!shard) return std::nullopt;
        const auto file_id = shard->file_id;
        auto context = dx::make_scope_semantic_context(file_id, std::move(shard), imports);
        context.on_suppressed = [](std::string_view event, const dx::ScopeSemanticContext::SuppressedFields& fields) {
          std::string line(event);
          for (const auto& [name, value] : fields) line += " " + std::string(name) + "=" + value;
          spdlog::debug("[vandrel_rs_core::providers::diagnostics::scope] {}", line);
        };
        return context;
      });
}

struct DeadCode {
  dx::DiagnosticList list;
  bool settled = false;
};

// Dead code as the index tells it. While the index is being built (a
// workspace run filling it, or waiting to start), uses in files not read
// yet are missing and any answer would change with the run's progress:
// nothing is said until it is ready. `settled_only`: nothing is looked
// for unless the index also holds this very text. `into` (may be null):
// the findings are appended there, and the list returned is empty.
DeadCode dead_code_of(const workspace::IndexCoordinator* coordinator, const std::string& uri, std::string_view text,
                      const parser::Node& tree, bool settled_only = false, const dx::NodeIndex* nodes = nullptr,
                      dx::DeadCodeMemo* memo = nullptr, dx::DiagnosticList* spare = nullptr,
                      const dx::KnownText* known = nullptr, dx::DiagnosticList* into = nullptr) {
  if (!coordinator) return {{}, true};
  const workspace::IndexState state = coordinator->state();
  if (std::holds_alternative<workspace::Building>(state)) return {};
  const workspace::WorkspaceIndex& index = coordinator->index();
  DeadCode out;
  out.settled = index.document_store().holds_text(uri, text);
  if (settled_only && !out.settled) return out;
  dx::append_dead_code(index, uri, text, &tree, nodes, memo, spare, known, into ? *into : out.list);
  return out;
}

dx::DiagnosticList dead_code_list(const workspace::IndexCoordinator* coordinator, const std::string& uri,
                                  std::string_view text, const parser::Node& tree) {
  return dead_code_of(coordinator, uri, text, tree).list;
}

// What a run of the provider shares with the critic after it and keeps for
// the document (see `ProviderOptions`); every member may be null.
struct ProviderReuse {
  std::vector<std::string>* pragma_lint_codes = nullptr;
  dx::DiagnosticList* unreachable_code = nullptr;
  const std::vector<dx::StatementKey>* statements = nullptr;
  dx::CleanStatements* clean = nullptr;
  const dx::NodeIndex* nodes = nullptr;
  semantic::ScopeMemo* scope_memo = nullptr;
  dx::CleanStatements* clean_unreachable = nullptr;
  dx::CleanStatements* clean_comparisons = nullptr;
  dx::CleanStatements* clean_loop_labels = nullptr;
  dx::DuplicateSubsMemo* duplicate_subs = nullptr;
  const dx::TextWords* words = nullptr;
};

// The provider's findings (dead code last unless left out); `scope_issues`
// receives the scope analysis made on the way.
dx::DiagnosticList native_diagnostic_list(const workspace::IndexCoordinator* coordinator,
                                          config::ConfigStore& config, dx::DirectoryListings& listings,
                                          perl::MonotonicClock clock, const std::string& uri,
                                          std::string_view text, const parser::Node& tree, bool with_dead_code,
                                          std::vector<semantic::ScopeIssue>* scope_issues,
                                          const semantic::SymbolTable* symbol_table = nullptr,
                                          const ProviderReuse& reuse = {}) {
  dx::ProviderOptions options;
  options.pragma_lint_codes_out = reuse.pragma_lint_codes;
  options.unreachable_code_out = reuse.unreachable_code;
  options.statements = reuse.statements;
  options.clean_statements = reuse.clean;
  options.nodes = reuse.nodes;
  options.scope_memo = reuse.scope_memo;
  options.clean_unreachable = reuse.clean_unreachable;
  options.clean_comparisons = reuse.clean_comparisons;
  options.clean_loop_labels = reuse.clean_loop_labels;
  options.duplicate_subs = reuse.duplicate_subs;
  options.words = reuse.words;
  options.scope_issues_out = scope_issues;
  options.symbol_table = symbol_table;
  options.directory_listings = &listings;
  options.semantic = indexed_semantic_context(coordinator, uri, text);
  // The shard is of this very text (the index holds it), so the text's
  // words tell whether it can hold a sub a string eval defines.
  if (options.semantic && reuse.words && !reuse.words->holds(dx::TextWord::Eval))
    options.semantic->may_hold_boundaries = false;
  if (const auto path = base::uri_to_fs_path(uri)) options.file_path = path->string();
  for (const auto& folder : config.workspace_folder_uris())
    if (const auto path = base::uri_to_fs_path(folder)) options.workspace_folders.push_back(path->string());

  // A `use lib` in the text is spelled with `lib`: a text without the word
  // has none for the search path to read.
  const bool may_name_lib = !reuse.words || reuse.words->holds(dx::TextWord::Lib);
  const auto context =
      config.effective_inc_context_for_doc(uri, may_name_lib ? std::optional<std::string_view>(text) : std::nullopt,
                                           std::nullopt);
  options.labelled_include_paths = context ? context->search_display_paths() : dx::LabelledIncludePaths{};
  // A module is missing only when the search covered what perl itself
  // searches: without the interpreter's @INC, or after a time-out, nothing
  // is known and nothing is said.
  const bool covers_interpreter =
      context && std::any_of(context->entries.begin(), context->entries.end(),
                             [](const perl::IncRoot& r) { return r.kind == perl::IncRootKind::InterpreterStartup; });
  if (context) {
    const std::vector<std::string> folders = config.workspace_folder_uris();
    const auto budget = perl::resolution_budget_from_millis(context->resolution_timeout_ms);
    const auto give_up = clock() + kLookupPatience;
    const auto lookup = [context, folders, budget, clock, give_up](std::string_view module) {
      for (int attempt = 1;; ++attempt) {
        auto found = perl::resolve_module_uri_with_effective_inc(module, {}, folders, context->entries, budget, clock);
        if (found.status != perl::ModuleUriResolution::Status::TimedOut || attempt == kLookupAttempts ||
            clock() >= give_up)
          return found;
      }
    };
    if (covers_interpreter)
      options.module_resolver = [lookup](std::string_view module, std::size_t) {
        return lookup(module).status != perl::ModuleUriResolution::Status::NotFound;
      };
    // A module found anywhere searched is read for what it exports; one
    // not found may export anything.
    options.module_file = [lookup](std::string_view module) -> std::optional<std::string> {
      const auto found = lookup(module);
      // Out of time on a busy machine is not "missing": an empty path says so.
      if (found.status == perl::ModuleUriResolution::Status::TimedOut) return std::string();
      if (found.status != perl::ModuleUriResolution::Status::Found) return std::nullopt;
      if (const auto path = base::uri_to_fs_path(found.uri)) return path->string();
      return std::nullopt;
    };
  }

  dx::DiagnosticList list =
      dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(tree, {}, text, options);
  if (with_dead_code)
    for (auto& d : dead_code_list(coordinator, uri, text, tree)) list.push_back(std::move(d));
  return list;
}

// The critics' "uses strict"/"uses warnings" policies state the fact the
// pragma lints state: the editor hears it once, under the lint, with the
// stronger severity and the policy's code kept beside the lint's. The fact
// is the whole file's, so where each pass places it does not matter.
struct PragmaFact {
  std::string_view lint;
  std::string_view native_rule;
  std::string_view policy;
};
constexpr PragmaFact kPragmaFacts[] = {
    {"PL100", "native.testing.require_use_strict", "TestingAndDebugging::RequireUseStrict"},
    {"PL101", "native.testing.require_use_warnings", "TestingAndDebugging::RequireUseWarnings"},
};

dx::Diagnostic* find_code(dx::DiagnosticList& list, std::string_view code) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const dx::Diagnostic& d) { return d.code == code; });
  return it == list.end() ? nullptr : &*it;
}

void absorb(dx::Diagnostic& kept, dx::DiagnosticSeverity severity, std::string_view code) {
  // The stronger severity is the smaller number.
  kept.severity = std::min(kept.severity, severity);
  if (std::find(kept.related_codes.begin(), kept.related_codes.end(), code) == kept.related_codes.end())
    kept.related_codes.emplace_back(code);
}

// Folds every restatement in `list` into the lint named `fact.lint`, which
// may be in `list` itself: the restatements are taken out first, then the
// lint (found afresh, as the erase moves elements) absorbs them.
void fold_restatements(dx::DiagnosticList& into, dx::DiagnosticList& list, const PragmaFact& fact) {
  std::vector<std::pair<dx::DiagnosticSeverity, std::string>> taken;
  std::erase_if(list, [&](const dx::Diagnostic& d) {
    if (!d.code || (*d.code != fact.native_rule && *d.code != fact.policy)) return false;
    taken.emplace_back(d.severity, *d.code);
    return true;
  });
  if (taken.empty()) return;
  dx::Diagnostic* lint = find_code(into, fact.lint);
  if (!lint) return;
  for (const auto& [severity, code] : taken) absorb(*lint, severity, code);
}

// Critic rules that restate, at one place, what a lint reports there: a
// critic finding that starts inside a lint's range of the listed code is
// the same fact and folds into that lint.
struct OccurrenceFact {
  std::string_view lint;
  std::string_view rule;
};
constexpr OccurrenceFact kOccurrenceFacts[] = {
    {"PL400", "native.io.bareword_filehandle"},
    {"PL400", "InputOutput::ProhibitBarewordFileHandles"},
    {"PL401", "native.io.two_arg_open"},
    {"PL401", "InputOutput::ProhibitTwoArgOpen"},
    {"PL403", "native.common.assignment_in_condition"},
    {"PL404", "native.common.undef_comparison"},
    {"PL405", "native.common.printf_format_arity"},
    {"PL406", "native.common.unreachable_code"},
    {"PL406", "ControlStructures::ProhibitUnreachableCode"},
    {"PL500", "native.common.deprecated_defined"},
    {"PL600", "native.security.string_eval"},
    {"PL600", "BuiltinFunctions::ProhibitStringyEval"},
    {"PL601", "native.security.backtick_exec"},
    {"PL601", "InputOutput::ProhibitBacktickOperators"},
    {"PL603", "native.security.system_exec"},
    {"PL604", "native.security.system_exec"},
    {"PL605", "native.io.pipe_open"},
    {"PL606", "native.security.qx_readpipe"},
};

bool holds(const base::ByteSpan& range, std::size_t offset) {
  return offset >= range.start && (offset < range.end || offset == range.start);
}

// The lint that a finding of `rule` starting at `start` restates, if any.
dx::Diagnostic* lint_restated_by(dx::DiagnosticList& lints, std::string_view rule, std::size_t start) {
  for (const auto& fact : kOccurrenceFacts) {
    if (fact.rule != rule) continue;
    for (auto& lint : lints)
      if (lint.code == fact.lint && holds(lint.range, start)) return &lint;
  }
  return nullptr;
}

// `findings` is another list than `lints`.
void fold_restated_occurrences(dx::DiagnosticList& lints, dx::DiagnosticList& findings) {
  std::erase_if(findings, [&](const dx::Diagnostic& f) {
    dx::Diagnostic* lint = f.code ? lint_restated_by(lints, *f.code, f.range.start) : nullptr;
    if (lint) absorb(*lint, f.severity, *f.code);
    return lint != nullptr;
  });
}

// Lints and findings in one list: every fold is settled before anything is
// erased, so no lint moves while it absorbs.
void fold_restated_occurrences(dx::DiagnosticList& list) {
  std::vector<bool> restated(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const dx::Diagnostic& f = list[i];
    if (!f.code) continue;
    if (dx::Diagnostic* lint = lint_restated_by(list, *f.code, f.range.start)) {
      absorb(*lint, f.severity, *f.code);
      restated[i] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!restated[i]) {
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
  list.resize(kept);
}

// The built-in critic states string eval once for the whole file, with no
// place: any string-eval lint already says it.
constexpr PragmaFact kBuiltinStringEval{"PL600", {}, "BuiltinFunctions::ProhibitStringyEval"};

void fold_restated_findings(DocumentFindings& findings) {
  // Only a critic's finding folds into a lint: with none, the list stays
  // shared.
  if (findings.native_critic.empty() && findings.builtin_critic.empty() && findings.external.empty()) return;
  findings.own_native();
  if (find_code(findings.native, kBuiltinStringEval.lint))
    fold_restatements(findings.native, findings.builtin_critic, kBuiltinStringEval);
  fold_restated_occurrences(findings.native, findings.builtin_critic);
  fold_restated_occurrences(findings.native, findings.external);
  std::erase_if(findings.native_critic, [&](const ide::critic::CriticFinding& f) {
    dx::Diagnostic* lint = lint_restated_by(findings.native, f.rule_id, f.range.start.byte);
    if (lint)
      absorb(*lint, static_cast<dx::DiagnosticSeverity>(ide::critic::critic_to_diagnostic_severity(f.severity)),
             f.rule_id);
    return lint != nullptr;
  });
  for (const auto& fact : kPragmaFacts) {
    dx::Diagnostic* lint = find_code(findings.native, fact.lint);
    if (!lint) continue;
    std::erase_if(findings.native_critic, [&](const ide::critic::CriticFinding& f) {
      if (f.rule_id != fact.native_rule) return false;
      absorb(*lint, static_cast<dx::DiagnosticSeverity>(ide::critic::critic_to_diagnostic_severity(f.severity)),
             f.rule_id);
      return true;
    });
    fold_restatements(findings.native, findings.builtin_critic, fact);
    fold_restatements(findings.native, findings.external, fact);
  }
}

void fold_restated_findings(dx::DiagnosticList& list) {
  fold_restated_occurrences(list);
  for (const auto& fact : kPragmaFacts)
    if (find_code(list, fact.lint)) fold_restatements(list, list, fact);
}

// Which text of the document a snapshot holds, for the native findings
// kept per parse: the generation counter moves on with every accepted
// change, so the counter and its value name one text of one open document
// without hashing it (a whole pass over a large text, on every keystroke).
// A snapshot without a counter falls back on the hash.
std::uint64_t text_identity(const documents::DocumentSnapshot& doc) {
  if (!doc.generation) return doc.text_hash();
  // splitmix64's finaliser over the counter's address; the generation is
  // mixed in after it, so two texts of one document never share a value.
  auto z = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(doc.generation.get()));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return (z ^ (z >> 31)) ^ doc.generation_at;
}

// Which top-level statements of the snapshot's tree are those of the tree
// the last run over this document keyed, as the document's own record of
// its changes tells (never guessed from the texts): none when that run read
// another open of the document, or the record no longer reaches back to it.
dx::KeptStatementKeys kept_statement_keys(const DiagnosticsReuseCache::Entry& reuse,
                                          const documents::DocumentSnapshot& doc) {
  dx::KeptStatementKeys kept;
  if (!doc.generation || reuse.statement_keys.empty() || reuse.keys_counter.lock() != doc.generation) return kept;
  const std::size_t count = reuse.statement_keys.size();
  if (reuse.keys_generation == doc.generation_at) {
    kept = {&reuse.statement_keys, count, 0, count, count, &reuse.statement_nodes};
    return kept;
  }
  if (reuse.keys_generation > doc.generation_at) return kept;
  const auto steps = documents::statements_kept(doc.reuse_log, doc.generation, reuse.keys_generation, doc.generation_at);
  if (!steps || steps->old_statements != count) return kept;
  return {&reuse.statement_keys,    steps->head, steps->tail, steps->old_statements, steps->statements,
          &reuse.statement_nodes};
}

void log_stale(std::string_view what, std::string_view uri, const documents::DocumentSnapshot& doc) {
  spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale {} (generation advanced during computation) uri={} "
                "gen_at_snapshot={} current_gen={}",
                what, uri, doc.generation_at, doc.generation->load());
}

} // namespace

DocumentFindings Core::document_findings(const std::string& uri, documents::SharedSnapshot doc,
                                         FindingsRequest request) {
  DocumentFindings out;
  out.doc = std::move(doc);
  const documents::DocumentSnapshot& d = *out.doc;
  out.parse_errors = parse_errors_of(d);
  if (!d.ast) return out;
  const config::ServerConfig settings = config_->server_config();
  std::vector<semantic::ScopeIssue> scope_issues;
  // Dead code reads the index, settled only once it holds this text (a run
  // of an outdated text sends on no job of a newer one).
  if (!d.superseded()) settle_index_jobs(&uri);
  // The symbol table built in the background for this very tree (and so
  // this text): waited for while its build is queued or running, since the
  // provider would make the same again; made here only when none is coming.
  std::shared_ptr<const DocumentSemantics> semantics =
      document_semantics_of(uri, d.ast.get(), kSemanticsWait);
  const semantic::SymbolTable* table = semantics ? &semantics->table : nullptr;
  // What the last run over this document found clean, taken for this run
  // and put back after it.
  DiagnosticsReuseCache::Entry reuse = diagnostics_reuse_->take(uri);
  // The statement keys and the node index the provider and dead code
  // share, made in one walk of the tree; the statements this tree kept of
  // the one the last run read keep their keys.
  dx::KeyedTree keyed = dx::keyed_tree(*d.ast, d.text, kept_statement_keys(reuse, d));
  const std::vector<dx::StatementKey>& statements = keyed.statements;
  std::vector<std::string> pragma_lint_codes;
  dx::DiagnosticList unreachable_code;
  reuse.words.update(d.text.shared());
  out.native = native_diagnostic_list(index_coordinator_.get(), *config_, *directory_listings_,
                                      module_lookup_clock_, uri, d.text, *d.ast,
                                      false, &scope_issues, table,
                                      {&pragma_lint_codes, &unreachable_code, &statements, &reuse.lints, &keyed.nodes,
                                       &reuse.scope, &reuse.unreachable, &reuse.comparisons, &reuse.loop_labels,
                                       &reuse.duplicate_subs, &reuse.words});
  for (const auto& f : out.native)
    if (f.code == "PL102" || f.code == "PL108") out.dead_code_folds.emplace_back(f.range.start, f.range.end);
  // Only once the index holds this text: when the wait above ran out, an
  // older text's declarations and uses could only give wrong findings, so
  // none are given and the set is published again once the index settles.
  // The records of findings released since (the last run's, once nothing
  // reads them) hold this run's copies of that run's dead code.
  dx::DiagnosticList spare = native_findings_->take_spare();
  // The words' counts compared this text with the last run's: dead code
  // takes the bytes they share from there when its memo is of that text.
  const auto& ends = reuse.words.last_ends();
  const dx::KnownText known{d.text.shared(), ends.since, ends.prefix, ends.suffix};
  // Appended to the provider's findings, dead code last.
  const std::size_t dead_from = out.native.size();
  const DeadCode dead = dead_code_of(index_coordinator_.get(), uri, d.text, *d.ast, true, &keyed.nodes,
                                     &reuse.dead_code, &spare, &known, &out.native);
  out.dead_code_settled = dead.settled;
  out.dead_code_key =
      dead_code_key(std::span<const dx::Diagnostic>(out.native).subspan(dead_from), out.dead_code_folds);
  dx::fold_same_facts(out.native);
  // The list is kept for code actions and shared with this answer, which
  // copies it only if a critic's finding folds into it.
  auto kept = native_findings_->share(NativeFindings{std::move(out.native), scope_issues});
  out.native.clear();
  out.shared_native = std::shared_ptr<const dx::DiagnosticList>(kept, &kept->native);
  native_findings_->store(uri, d.ast, d.text.size(), std::move(kept), text_identity(d));
  if (settings.critic_engine == config::CriticEngine::Native)
    out.native_critic = native_critic_findings(settings, d.text, *d.ast, &scope_issues,
                                               {&pragma_lint_codes, &unreachable_code, &statements, &reuse.critic, &reuse.words});
  else
    out.builtin_critic = builtin_critic_diagnostics(d.text);
  if (d.generation) {
    reuse.statement_keys.clear();
    reuse.statement_keys.reserve(statements.size());
    for (const auto& s : statements) reuse.statement_keys.push_back(s.key);
    // The node index is not read again.
    reuse.statement_nodes = std::move(keyed.nodes).take_statement_nodes();
    reuse.keys_counter = d.generation;
    reuse.keys_generation = d.generation_at;
  }
  diagnostics_reuse_->put(uri, std::move(reuse));
  // A newer parse may have replaced these semantics meanwhile, leaving this
  // the last reference: a whole symbol table is freed off this thread.
  if (semantics && retired_frees_)
    retired_frees_->submit([retired = std::move(semantics)]() mutable { retired.reset(); });
  out.external =
      critic_->external(uri, d.text, request.side, request.wait, std::move(request.on_ready), request.cancel)
          .diagnostics;
  fold_restated_findings(out);
  return out;
}

dx::DiagnosticList Core::code_action_diagnostics(const std::string& uri, const documents::DocumentSnapshot& doc,
                                                 std::vector<semantic::ScopeIssue>* scope_issues,
                                                 const semantic::SymbolTable* table,
                                                 const std::function<bool(const dx::Diagnostic&)>& keep) {
  dx::DiagnosticList list = dx::parse_error_records(doc.parse_errors, doc.text);
  if (keep) std::erase_if(list, [&](const dx::Diagnostic& d) { return !keep(d); });
  if (!doc.ast) return list;
  // What the editor was last told for this very parse, when it was told.
  if (const auto kept = native_findings_->find(uri, doc.ast, doc.text.size(), text_identity(doc))) {
    if (scope_issues) *scope_issues = kept->scope_issues;
    for (const auto& d : kept->native)
      if (!keep || keep(d)) list.push_back(d);
    return list;
  }
  dx::DiagnosticList native = native_diagnostic_list(index_coordinator_.get(), *config_, *directory_listings_,
                                      module_lookup_clock_, uri,
                                                     doc.text, *doc.ast, true, scope_issues, table);
  dx::fold_same_facts(native);
  for (auto& d : native)
    if (!keep || keep(d)) list.push_back(std::move(d));
  return list;
}

PulledDiagnostics Core::pull_diagnostics(const PullQuery& query) {
  PulledDiagnostics out;
  documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return out;
  out.result_id = diagnostic_result_id(doc->text);
  if (query.previous_result_id && *query.previous_result_id == out.result_id) {
    out.kind = PulledDiagnostics::Kind::Unchanged;
    return out;
  }
  out.findings = document_findings(query.uri, doc, {CriticSide::Pull, true, {}, query.cancel});
  if (query.cancel.is_cancelled()) {
    out.kind = PulledDiagnostics::Kind::Cancelled;
    return out;
  }
  if (doc->superseded()) {
    log_stale("document diagnostic", query.uri, *doc);
    out.kind = PulledDiagnostics::Kind::Stale;
    return out;
  }
  out.kind = PulledDiagnostics::Kind::Full;
  return out;
}

std::vector<WorkspaceDocumentFindings> Core::workspace_diagnostics(
    const std::vector<std::pair<std::string, std::string>>& previous, const base::CancelToken& cancel) {
  const auto previous_id = [&](const std::string& uri) -> const std::string* {
    const auto match = std::find_if(previous.begin(), previous.end(), [&](const auto& p) { return p.first == uri; });
    return match == previous.end() ? nullptr : &match->second;
  };
  std::vector<WorkspaceDocumentFindings> reports;
  const auto snapshots = documents_->snapshots();
  // perlcritic for every changed document first, so the runs overlap (two
  // at a time) while the documents are gone through in turn.
  const config::ServerConfig settings = config_->server_config();
  const bool perlcritic = settings.perlcritic_enabled && settings.critic_engine == config::CriticEngine::External;
  for (const auto& [key, doc] : snapshots) {
    if (!perlcritic || !doc || !doc->ast) continue;
    const std::string uri = critic_->client_uri(key);
    const std::string* held = previous_id(uri);
    if (held && *held == diagnostic_result_id(doc->text)) continue;
    (void)critic_->external(uri, doc->text, CriticSide::Push, false);
  }
  std::size_t count = 0;
  for (const auto& [key, doc] : snapshots) {
    if (count++ % 8 == 0) std::this_thread::yield();
    if (!doc || !doc->ast) continue;
    WorkspaceDocumentFindings report;
    // Reported, and matched, under the URI the editor opened it by.
    report.uri = critic_->client_uri(key);
    report.version = doc->version;
    report.result_id = diagnostic_result_id(doc->text);
    const std::string* held = previous_id(report.uri);
    if (held && *held == report.result_id) {
      // Unchanged text: the editor keeps its findings and nothing runs.
      if (doc->superseded()) continue;
      report.unchanged = true;
      reports.push_back(std::move(report));
      continue;
    }
    std::vector<semantic::ScopeIssue> scope_issues;
    dx::DiagnosticList list = native_diagnostic_list(index_coordinator_.get(), *config_, *directory_listings_,
                                                     module_lookup_clock_, report.uri, doc->text, *doc->ast, false, &scope_issues);
    for (auto& d : native_critic_diagnostics(
             native_critic_findings(config_->server_config(), doc->text, *doc->ast, &scope_issues)))
      list.push_back(std::move(d));
    for (auto& d : critic_->external(report.uri, doc->text, CriticSide::Push, true, {}, cancel).diagnostics)
      list.push_back(std::move(d));
    if (cancel.is_cancelled()) return {};
    for (auto& d : dead_code_list(index_coordinator_.get(), report.uri, doc->text, *doc->ast))
      list.push_back(std::move(d));
    dx::fold_same_facts(list);
    fold_restated_findings(list);
    if (doc->superseded()) {
      log_stale("workspace diagnostic", key, *doc);
      continue;
    }
    report.parse_errors = parse_errors_of(*doc);
    report.list = std::move(list);
    report.doc = doc;
    reports.push_back(std::move(report));
  }
  return reports;
}

std::optional<std::string> Core::settled_dead_code_key(const std::string& uri, const documents::DocumentSnapshot& doc,
                                                       const DeadCodeFolds& folds) {
  if (!doc.ast) return std::nullopt;
  // Unsettled, the answer is none whatever the index says: not looked for.
  DeadCode dead = dead_code_of(index_coordinator_.get(), uri, doc.text, *doc.ast, true);
  if (!dead.settled) return std::nullopt;
  return dead_code_key(dead.list, folds);
}

void Core::remember_client_uri(const std::string& uri) { critic_->remember_client_uri(uri); }

void Core::critic_settings_changed() { critic_->reset(); }

} // namespace vandrel::server
