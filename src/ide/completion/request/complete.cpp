/*
 * Answers one completion request from start to end. It obtains the lexical guards, builds the
 * cursor context from them, and gives an empty answer where nothing should be offered, such as in
 * comments, heredocs and POD. Regex completions are asked next and, if they apply, replace the
 * dispatch; otherwise the dispatch fills a shared item list, which is ranked here. A cancelled
 * request also ends as an empty answer.
 */
#include "ide/completion/ranking/ranking.hpp"
#include "ide/completion/request/request.hpp"

namespace vandrel::ide::completion::request {

CompletionItems complete(const CompletionProvider& provider, std::string_view text, std::size_t position,
                         std::string_view document_uri, const CompletionCancelProbe& probe) {
  return complete_with_answer(provider, text, position, document_uri, probe).items;
}

CompletionAnswer complete_with_answer(const CompletionProvider& provider, std::string_view text, std::size_t position,
                                      std::string_view document_uri, const CompletionCancelProbe& probe,
                                      const lexical::LexicalGuards* given_guards) {
  if (position > text.size()) return {};
  // One line walk serves every guard of the request (or of every request on
  // this text, when the caller keeps it).
  std::optional<lexical::LexicalGuards> own_guards;
  // Only the lengths are compared, so a caller that passes guards must have built them from this
  // same text.
  if (!given_guards || given_guards->walk().text().size() != text.size()) own_guards.emplace(text);
  const lexical::LexicalGuards& guards = own_guards ? *own_guards : *given_guards;
  std::optional<CompletionContext> built;
  try {
    built = build_context(*provider.symbol_table, text, position, guards);
  } catch (...) {
    return {};
  }
  if (!built) return {};
  CompletionContext& context = *built;
  const bool in_module_name = module_name_rule(text, position, guards);
  if (context.in_comment) return {};
  context.in_module_name = in_module_name;
  if (probe()) return {};
  // build_context turns a single '-' into an arrow, so `$x-` arrives here as `$x->` and goes on. A
  // minus without a receiver arrives as the two bytes `->`, and `$i--` with an empty prefix; both
  // end here.
  if (context.trigger_character == '-') {
    const std::string_view p = context.prefix;
    if (!(p.size() >= 3 && p.substr(p.size() - 2) == "->")) return {};
  }
  if (guards.is_in_heredoc_with_boundary(position, false)) return {};
  if (guards.is_in_pod_block(position)) return {};
  // An engaged but empty list is still an answer and stops the request; only nullopt leads on to
  // the dispatch.
  if (auto regex = regex_completions(text, context, guards)) return {std::move(*regex), false, context.current_package};
  CompletionItems items;
  auto outcome = complete_dispatch(provider, items, context, text, position, document_uri, probe, guards);
  if (std::holds_alternative<DispatchCancelled>(outcome)) return {};
  const bool typed = !context.prefix.empty();
  // These items keep the order and the duplicates they came with, since this path skips
  // deduplicate_and_sort.
  if (auto* ret = std::get_if<DispatchReturn>(&outcome)) return {std::move(ret->items), typed, context.current_package};
  auto& done = std::get<DispatchDone>(outcome);
  return {deduplicate_and_sort(std::move(items)), done.general && typed, context.current_package,
          std::move(done.workspace_search), done.bounded};
}

} // namespace vandrel::ide::completion::request
