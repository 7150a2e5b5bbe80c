// The dispatch: which sources run for a prefix, in which order. Structural
// contexts first; then file paths in strings, sigil variables, "&" subs,
// package-qualified names, and the general mix.
#include <algorithm>

#include "base/utf8.hpp"
#include "ide/completion/families/builtins.hpp"
#include "ide/completion/families/keywords.hpp"
#include "ide/completion/request/request.hpp"
#include "base/uri.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/files/file_paths.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::completion::request {

namespace {

// A slash or backslash settles it at once, so `lib/my file` qualifies despite the space. Without
// one, only letters, digits, '-', '.' and '_' are accepted: `config.yml` passes and `hello world`
// does not. Empty text passes, so a quote just opened already offers paths.
bool dp_path_text_qualifies(std::string_view typed) {
  if (typed.find('/') != std::string_view::npos || typed.find('\\') != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i < typed.size()) {
    const auto ch = base::decode_utf8(typed, i);
    if (ch.len == 0) return false;
    const bool ok = ch.cp == '-' || ch.cp == '.' || ch.cp == '_' ||
                    (ch.cp < 0x80 ? std::isalnum(static_cast<unsigned char>(ch.cp)) != 0
                                  : lexer::is_unicode_alphanumeric(ch.cp));
    if (!ok) return false;
    i += ch.len;
  }
  return true;
}

// Finds the literal around the cursor by scanning back to the nearest quote of either kind, and
// treats what lies between it and the cursor as the typed path. Each failed test returns
// DispatchDone with `items` untouched, so the request ends without paths and not as cancelled.
DispatchOutcome dp_file_paths(CompletionItems& items, std::string_view text, std::size_t position,
                              std::string_view document_uri, const CompletionCancelProbe& probe) {
  std::size_t q = position;
  while (q > 0) {
    --q;
    if (text[q] == '"' || text[q] == '\'') break;
    if (q == 0) return DispatchDone{};
  }
  // At position 0 the loop has not run, so a quote at offset 0 would stand after the cursor and
  // must not count.
  if (position == 0 || (text[q] != '"' && text[q] != '\'')) return DispatchDone{};
  const std::size_t s = q + 1;
  const char quote = text[q];
  // The literal runs to the next quote of the same kind, or to the end of the text while it is
  // still open. The NUL test therefore also covers the part behind the cursor.
  std::size_t e = text.find(quote, s);
  if (e == std::string_view::npos) e = text.size();
  if (text.substr(s, e - s).find('\0') != std::string_view::npos) return DispatchDone{};
  const std::string_view typed = text.substr(s, position - s);
  if (!dp_path_text_qualifies(typed)) return DispatchDone{};
  // Paths are the document's own, relative to its folder.
  const auto document_path = base::uri_to_fs_path(document_uri);
  // Without a file system path there is no folder to resolve against, so nothing is offered.
  if (!document_path) return DispatchDone{};
  auto found = complete_file_paths_in_folder(FilePathRequest{std::string(typed), s, position},
                                             document_path->parent_path(), probe);
  for (auto& item : found) items.push_back(std::move(item));
  return DispatchDone{};
}

// An empty `p` matches every string, and an `s` shorter than `p` never matches.
bool dp_starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

} // namespace

// Sources append to `items`, and the outcome tells the caller what to do with them: DispatchDone
// has them ranked, DispatchReturn carries a list to be passed on as it is, and DispatchCancelled
// discards everything. An early return keeps the later sources out, so the order of the tests
// decides which source wins. The probe is asked between sources, so a cancelled request stops
// after the one that is running.
DispatchOutcome complete_dispatch(const CompletionProvider& provider, CompletionItems& items,
                                  const CompletionContext& context, std::string_view text, std::size_t position,
                                  std::string_view document_uri, const CompletionCancelProbe& probe,
                                  const lexical::LexicalGuards& guards) {
  bool bounded = false;
  if (complete_use_or_structural_context(provider, items, context, text, position, probe, guards, &bounded))
    return DispatchDone{false, nullptr, bounded};
  // Inside a string only paths are offered, so this must come before the prefix tests: `$` or `::`
  // in a string would otherwise start the code sources.
  if (context.in_string) return dp_file_paths(items, text, position, document_uri, probe);
  const std::string_view prefix = context.prefix;
  const auto& symbols = provider.symbol_table->symbols;
  const workspace::WorkspaceIndex* index = provider.workspace_index.get();
  if (!prefix.empty()) {
    const char first = prefix[0];
    if (first == '$' || first == '@' || first == '%') {
      if (prefix.find("::") != std::string_view::npos) {
        add_package_completions(items, context, text, symbols, index);
        // For a name like `$Foo::ba`, package members are the final answer if the list holds
        // anything. The exchange leaves `items` empty, and an empty list falls through to the
        // plain variables.
        if (!items.empty()) return DispatchReturn{std::exchange(items, {})};
      }
      add_sigil_variable_items(items, context, *provider.symbol_table);
      if (probe()) return DispatchCancelled{};
      add_special_variable_items(items, context);
      return DispatchDone{true};
    }
    if (first == '&') {
      add_function_completions(items, context, provider);
      return DispatchDone{};
    }
    if (prefix.find("::") != std::string_view::npos) {
      add_package_completions(items, context, text, symbols, index);
      return DispatchDone{true};
    }
  }
  // A loop label, and nothing else, after `next`/`last`/`redo`.
  if (add_loop_label_completions(items, context, text, *provider.symbol_table)) return DispatchDone{};
  // An empty prefix takes every branch below, which gives the full mix; a typed one brings in
  // keywords only if some keyword begins with it.
  if (prefix.empty() || some_keyword_starts_with(prefix)) {
    add_keyword_items(items, context);
    if (probe()) return DispatchCancelled{};
  }
  const BuiltinNameSet builtins = create_builtins();
  add_xs_api_completions_for_prefix(items, prefix, context.prefix_start, position, text, document_uri);
  // Decides whether built-ins and functions run at all. They do if the prefix begins a built-in,
  // or else a sub or constant of this document: with a sub `zap_all` in the table, `zap` opens the
  // gate. The table is scanned only when the built-ins did not settle it.
  bool gate = prefix.empty() ||
              std::any_of(builtins.begin(), builtins.end(), [&](std::string_view n) { return dp_starts_with(n, prefix); });
  if (!gate) {
    for (const auto& [name, list] : symbols) {
      if (!dp_starts_with(name, prefix)) continue;
      // One name can carry several symbols, and a single sub or constant among them is enough; a
      // variable alone does not open the gate.
      if (std::any_of(list.begin(), list.end(), [](const semantic::Symbol& s) {
            return s.kind == semantic::SymbolKind::Subroutine || s.kind == semantic::SymbolKind::Constant;
          })) {
        gate = true;
        break;
      }
    }
  }
  if (gate) {
    // Room for every built-in at once, so the items already found are not
    // moved again and again as the list grows.
    if (prefix.empty()) items.reserve(items.size() + builtins.size());
    add_builtin_items(items, context, builtins);
    if (probe()) return DispatchCancelled{};
    add_function_completions(items, context, provider);
    if (probe()) return DispatchCancelled{};
  }
  add_snippet_template_items(items, context);
  if (probe()) return DispatchCancelled{};
  add_bare_variable_items(items, context, *provider.symbol_table);
  if (probe()) return DispatchCancelled{};
  add_visible_symbol_completions(items, context, index, document_uri);
  if (probe()) return DispatchCancelled{};
  auto search = add_workspace_symbol_completions(items, context, text, index, provider.import_map,
                                                 provider.workspace_merge_cap);
  if (probe()) return DispatchCancelled{};
  if (is_test_context(text, document_uri)) add_test_more_completions(items, context);
  // The search result travels in the outcome because the caller puts it into the answer after
  // ranking `items`. The `true` marks the general mix, which the caller combines with whether a
  // prefix was typed.
  return DispatchDone{true, std::move(search)};
}

} // namespace vandrel::ide::completion::request
