// The completion engine entry: describes the cursor, applies the lexical
// guards (nothing in comments, POD, heredoc bodies), answers regex flag and
// pattern positions, and otherwise dispatches to the sources and ranks.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/provider.hpp"

namespace vandrel::ide::completion {
struct WorkspaceSearch;
}

namespace vandrel::ide::completion::request {

// The ranked, de-duplicated items for the cursor at byte `position`. An
// invalid cursor or a cancelled request gives an empty list; never throws.
CompletionItems complete(const CompletionProvider& provider, std::string_view text, std::size_t position,
                         std::string_view document_uri, const CompletionCancelProbe& probe);

// The same, telling also whether the answer came from the package or general
// path of the dispatch outside strings, with a non-empty prefix: only there
// may workspace symbols be appended.
struct CompletionAnswer {
  CompletionItems items;
  bool workspace_merge_allowed = false;
  std::string current_package = "main"; // at the cursor, when the context was built
  // The workspace search the engine made, for the merge to reuse; may be null.
  std::shared_ptr<const WorkspaceSearch> workspace_search{};
  // Items were left out to keep the answer short: typing more asks again.
  bool bounded = false;
};
// `guards`, when given, must have been built over exactly `text`.
CompletionAnswer complete_with_answer(const CompletionProvider& provider, std::string_view text, std::size_t position,
                                      std::string_view document_uri, const CompletionCancelProbe& probe,
                                      const lexical::LexicalGuards* guards = nullptr);

// Start of the method receiver that ends at `offset` (the arrow's "-").
std::size_t method_receiver_start(std::string_view text, std::size_t offset);
// Offset just after the character that starts at `offset`.
std::size_t next_char_boundary_after(std::string_view text, std::size_t offset);

// The context before the module-name rule (`in_module_name` false), or
// nothing when the cursor is not a character boundary inside the text.
std::optional<CompletionContext> build_context(const semantic::SymbolTable& table, std::string_view text,
                                               std::size_t position, const lexical::LexicalGuards& guards);
// Whether the module name of a `use` or `require` line is being typed.
bool module_name_rule(std::string_view text, std::size_t position, const lexical::LexicalGuards& guards);

// What the dispatch answers the entry.
// `general` is set when the dispatch reached its package or general path
// outside strings (where workspace names may top the answer up).
struct DispatchDone {
  bool general = false;
  std::shared_ptr<const WorkspaceSearch> workspace_search{};
  bool bounded = false; // some items were left out (see CompletionAnswer)
};
struct DispatchReturn {
  CompletionItems items;
};
struct DispatchCancelled {};
using DispatchOutcome = std::variant<DispatchDone, DispatchReturn, DispatchCancelled>;

DispatchOutcome complete_dispatch(const CompletionProvider& provider, CompletionItems& items,
                                  const CompletionContext& context, std::string_view text, std::size_t position,
                                  std::string_view document_uri, const CompletionCancelProbe& probe,
                                  const lexical::LexicalGuards& guards);

// True when a structural context (import list, module name, `has` types
// and options, constructor arguments, hash subscript, method call) applied;
// `bounded`, when given, tells whether items were left out.
bool complete_use_or_structural_context(const CompletionProvider& provider, CompletionItems& items,
                                        const CompletionContext& context, std::string_view text, std::size_t position,
                                        const CompletionCancelProbe& probe, const lexical::LexicalGuards& guards,
                                        bool* bounded = nullptr);

// Regex flags after a closing delimiter and pattern pieces inside a regex;
// nothing when the position is neither.
std::optional<CompletionItems> regex_completions(std::string_view text, const CompletionContext& context,
                                                 const lexical::LexicalGuards& guards);

// A prefix that names a method call: a receiver, "->" and an optional
// method name typed after it. `method_prefix` is the typed name.
struct MethodPrefix {
  std::string_view receiver;
  std::string_view method_prefix;
};
std::optional<MethodPrefix> split_method_prefix(std::string_view prefix);

} // namespace vandrel::ide::completion::request
