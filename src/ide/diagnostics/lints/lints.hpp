// The native lint passes, one file per family in this folder. Each appends
// its records to the provider's list and reads only what it is given: the
// tree, the text, the symbol table. The provider fixes their order.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"
#include "parser/parse.hpp"
#include "perl/pragmas/pragma_map.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::semantic {
class SymbolTable;
}
namespace vandrel::perl {
struct PragmaEntry;
}

namespace vandrel::ide::diagnostics {

using parser::Node;

// Where `needle` first occurs in `text` at or after `from` (npos when
// nowhere): the whole-text checks that decide whether a pass can find
// anything run on every publication. The search skips through the text to
// the needle's rarest byte (by how often each byte turns up in Perl code),
// where a search for its first byte would stop at every `e` of "eval".
inline std::size_t needle_pivot(std::string_view needle) {
  constexpr std::string_view kByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
  const auto rarity = [&](unsigned char c) -> std::size_t {
    if (c >= 'a' && c <= 'z') return kByFrequency.find(static_cast<char>(c));
    if (std::string_view(" \n\t$@%;()=,->{}_'\"").find(static_cast<char>(c)) != std::string_view::npos) return 0;
    return 20;
  };
  std::size_t pivot = 0;
  for (std::size_t i = 1; i < needle.size(); ++i)
    if (rarity(static_cast<unsigned char>(needle[i])) > rarity(static_cast<unsigned char>(needle[pivot]))) pivot = i;
  return pivot;
}
inline std::size_t find_in_text(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  if (needle.size() > text.size() - from) return std::string_view::npos;
  const std::size_t pivot = needle_pivot(needle);
  // The pivot byte of a match lies in [first, last).
  const char* at = text.data() + from + pivot;
  const char* const last = text.data() + text.size() - (needle.size() - pivot) + 1;
  while (at < last) {
    const void* hit = std::memchr(at, needle[pivot], static_cast<std::size_t>(last - at));
    if (!hit) break;
    const char* start = static_cast<const char*>(hit) - pivot;
    if (std::memcmp(start, needle.data(), needle.size()) == 0) return static_cast<std::size_t>(start - text.data());
    at = static_cast<const char*>(hit) + 1;
  }
  return std::string_view::npos;
}
inline bool text_holds(std::string_view text, std::string_view needle) {
  return find_in_text(text, needle) != std::string_view::npos;
}

class ScopeFinder;
class DirectoryListings;
class NodeIndex;
struct StatementKey;
struct CleanStatements;

// pragmas.cpp: missing strict/warnings, pragmas inside phase blocks, and
// (first) misspelled pragmas. `pragmas`: the file's pragma map.
void check_strict_warnings(const NodeIndex& nodes, const std::vector<perl::PragmaEntry>& pragmas, DiagnosticList& out);
// The same for a caller without the tree's index.
void check_strict_warnings(const Node& root, const std::vector<perl::PragmaEntry>& pragmas, DiagnosticList& out);
void check_misspelled_pragmas(const NodeIndex& nodes, DiagnosticList& out);

// walker_lints.cpp
void check_deprecated_constructs(const Node& root, DiagnosticList& out);
// Undefined-value comparisons, bareword filehandles, assignments in conditions.
void check_comparisons_and_conditions(const NodeIndex& nodes, const semantic::SymbolTable& table,
                                      const ScopeFinder& scopes, DiagnosticList& out);
// The same, looking only inside the top-level statements `clean` does not
// know to hold nothing these checks judge (`statements` keys the index's
// statements), and keeping in `clean` this run's such statements.
void check_comparisons_and_conditions(const NodeIndex& nodes, const semantic::SymbolTable& table,
                                      const ScopeFinder& scopes, const std::vector<StatementKey>* statements,
                                      CleanStatements* clean, DiagnosticList& out);
void check_format_strings(const Node& root, DiagnosticList& out);
void check_goto_labels(const NodeIndex& nodes, const semantic::SymbolTable& table, DiagnosticList& out);
void check_loop_labels(const NodeIndex& nodes, const semantic::SymbolTable& table, DiagnosticList& out);
// The same, statement by statement as above.
void check_loop_labels(const NodeIndex& nodes, const semantic::SymbolTable& table,
                       const std::vector<StatementKey>* statements, CleanStatements* clean, DiagnosticList& out);
void check_duplicate_hash_keys(const Node& root, std::string_view source, DiagnosticList& out);
// All `use` statements: module text and statement span, in tree order.
std::vector<std::pair<std::string, base::ByteSpan>> collect_use_statements(const NodeIndex& nodes);

// format_condition_eval.cpp
void check_format_args(std::string_view name, const std::vector<Node>& args, base::ByteSpan call_span,
                       DiagnosticList& out);
void check_assignment_in_condition(const Node& condition, DiagnosticList& out);
void check_eval_error_flow(const Node& root, DiagnosticList& out);
// The same for one top-level statement of a program, in order, `flow`
// (default before the first) carrying what the statements before it
// evaluated. False only when the statement is clean wherever it stands:
// it had no findings, holds no eval or try and was not judged right after
// one (an earlier eval changes a report's words, never whether it is made).
struct EvalFlow {
  bool after_eval = false;       // an eval or try in an earlier statement
  bool right_after_eval = false; // in the statement just before
};
bool check_eval_error_flow_statement(const Node& statement, EvalFlow& flow, DiagnosticList& out);

// packages.cpp
void check_missing_package_declaration(const Node& root, std::string_view text,
                                       const std::optional<std::string>& file_path, DiagnosticList& out);
void check_duplicate_package(const NodeIndex& nodes, DiagnosticList& out);
void check_duplicate_subroutine(const NodeIndex& nodes, DiagnosticList& out);
// What the duplicate-sub lint found over a document's last version, by
// statement; kept by the caller and handed to one run at a time.
struct DuplicateSubsMemo {
  bool valid = false;
  // The keys of the top-level statements that held a sub or a package.
  std::vector<std::uint64_t> keys;
  struct Repeat {
    std::uint32_t holder;    // its statement, among those of `keys`
    base::ByteSpan relative; // the name, from its statement's start
    std::string short_name;
  };
  std::vector<Repeat> repeats;
  // What each of those statements defines, when it is a plain `sub NAME`
  // or package statement ("S" or "s" and the name: defined or only
  // declared; "P" and the package), each after its length, else "?": an
  // edit inside a sub's body leaves the names, and so the repeats, alone.
  std::string names;
  std::vector<std::uint32_t> name_at;
};
// The same over `statements` (the keys of the index's tree): while every
// package statement is a top-level one and the statements holding a sub or
// a package are those of the memo's run, by key and in order (or, where a
// key changed, a plain sub or package statement of the same name that holds
// no repeat), the repeats are that run's, placed at their statements;
// `memo` learns this run's.
void check_duplicate_subroutine(const NodeIndex& nodes, const std::vector<StatementKey>& statements,
                                DuplicateSubsMemo& memo, DiagnosticList& out);

// roles.cpp
void check_role_conflicts(const Node& root, const semantic::SymbolTable& table, DiagnosticList& out);

// security.cpp
void check_security(const Node& root, DiagnosticList& out);
// The same for one top-level statement of a program, in order: `shadowed`
// (false before the first) says whether an earlier one declared a lexical
// `%SIG`, and is updated for the next. The statements' findings together
// are `check_security`'s on the program.
void check_security_statement(const Node& statement, bool& shadowed, DiagnosticList& out);
// Whether an `open` with these arguments pipes to or from a command given
// as one string that perl may hand to the shell.
bool pipe_open_runs_command_string(const std::vector<Node>& args);
// Whether `system` or `exec` with these arguments may run its command
// through the shell: one command string that is not a constant free of
// shell metacharacters.
bool command_may_reach_shell(const std::vector<Node>& args);

// native_libraries.cpp. `workspace_folders` are directories a call's
// `libpath` may name; anything else is not searched. `listings`: the
// caller's cache of directory listings (none: each is read now).
void check_native_libraries(const Node& root, const std::vector<std::string>& workspace_folders,
                            DirectoryListings* listings, DiagnosticList& out);

// imports.cpp. `module_file` finds a module's file (see ProviderOptions):
// a module that exports names by default is used when one of them is, and
// one whose default exports cannot be read is never called unused. None:
// only the module's own name counts.
void check_unused_imports(const NodeIndex& nodes, std::string_view text,
                          const std::function<std::optional<std::string>(std::string_view)>& module_file,
                          DiagnosticList& out);
using ModuleResolver = std::function<bool(std::string_view module, std::size_t offset)>;
using LabelledIncludePaths = std::vector<std::pair<std::string, std::string>>;
void check_missing_modules(const NodeIndex& nodes, const ModuleResolver& resolver,
                           const std::vector<std::string>& include_paths,
                           const std::optional<LabelledIncludePaths>& labelled, DiagnosticList& out);
bool should_skip_module(std::string_view name);
std::string format_labeled_path_list(const LabelledIncludePaths& paths);
std::string choose_context_suggestion(std::string_view name, const LabelledIncludePaths& paths);
std::string with_pl701_setup_guidance(std::string_view text);

// pod_coverage.cpp
class TextWords;
// `words`: when given, the counts of this very text's words.
void check_pod_coverage(const NodeIndex& nodes, std::string_view text, DiagnosticList& out,
                        const TextWords* words = nullptr);
bool is_valid_identifier(std::string_view text);
// Names listed in @EXPORT / @EXPORT_OK (literal lists only).
std::vector<std::string> exported_names(const Node& root);
std::vector<std::string> exported_names(const NodeIndex& nodes);

// version_compat.cpp
// `map` is the file's pragma map (the run's own, made once).
void check_version_compat(const Node& root, std::string_view source, const perl::PragmaMap& map, DiagnosticList& out);

// unreachable_code.cpp
void check_unreachable_code(const NodeIndex& nodes, DiagnosticList& out);
// The same findings, the walk inside each top-level statement of
// `statements` (the program's, keyed) skipped where `clean` knows it found
// nothing there for the same goto labels; `clean` then holds this run's
// clean statements (see `statement_reuse.hpp`).
void check_unreachable_code(const NodeIndex& nodes, const std::vector<StatementKey>& statements,
                            CleanStatements& clean, DiagnosticList& out);
void check_unreachable_code(const Node& root, DiagnosticList& out);
bool is_exit_function(std::string_view name);

} // namespace vandrel::ide::diagnostics
