// Closing, saving and will-save of text documents, client-sent workspace
// edits (through the change path), and the fast parse-error publication.
#include "documents/text_sync.hpp"

#include "base/uri_key.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::documents {

// Handles the end of a document's life, the notifications around saving, and edits sent by the
// client. Closing and editing hold the store's writer mutex while they work on a document and take
// the data lock only inside it, for short scopes; will_save only logs, and the other handlers take
// just the data lock. Closing clears the document under each key form of its URI, from the tree
// cache and the map first, then from this object's own tables, the parse tokens and the state
// behind the hooks.
Publication TextSync::did_close(const std::string& uri) {
  std::lock_guard writer(store_.writer_mutex_);
  log(LogLevel::Debug, kLifecycleTarget, "Document closed: " + uri);
  if (hooks_.notify_change) hooks_.notify_change();
  const std::vector<std::string> forms = base::uri_key_variants(uri);
  for (const auto& form : forms) cache_.remove(form);
  {
    auto access = store_.lock();
    for (const auto& form : forms) {
      DocumentMap& map = access.map_for(form);
      auto it = map.find(form);
      if (it == map.end()) continue;
      // Work still running on the document sees its generation move on.
      it->second.generation->store(std::numeric_limits<std::uint32_t>::max());
      // Moved out before the erase destroys the map's slot. The loop then goes on, since more than
      // one form may have an entry.
      access.retire(std::move(it->second));
      map.erase(it);
    }
  }
  for (const auto& form : forms) {
    std::erase(incremental_lru_, form);
    held_previous_.erase(form);
    spare_trees_.erase(form);
  }
  store_.cancel_parse_tokens(forms);
  // The hooks from here on run with the data lock released but the writer mutex still held.
  if (hooks_.evict_session_state) hooks_.evict_session_state(uri, forms);
  if (hooks_.remove_from_workspace_index) hooks_.remove_from_workspace_index(uri, forms);
  if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
  return Publication{uri, std::nullopt, {}};
}

SaveAction TextSync::did_save(std::string_view uri, bool client_pulls_diagnostics) {
  log(LogLevel::Debug, kLifecycleTarget, "Document saved: " + std::string(uri));
  auto access = store_.lock();
  const DocumentState* doc = access.find(uri);
  // A client that pulls diagnostics gets none pushed, the same rule as in fast_parse_errors.
  if (!doc || !doc->ast || client_pulls_diagnostics) return SaveAction::None;
  return SaveAction::PublishFullDiagnostics;
}

void TextSync::will_save(std::string_view uri, std::int64_t reason) {
  log(LogLevel::Debug, kLifecycleTarget,
      "Document will save: " + std::string(uri) + " (reason: " + std::to_string(reason) + ")");
}

std::optional<std::string> TextSync::will_save_wait_until_text(std::string_view uri, bool formatting_enabled) {
  log(LogLevel::Debug, kLifecycleTarget, "Document will save wait until: " + std::string(uri));
  // Checked before locking, so the text is not copied when formatting is off.
  if (!formatting_enabled) return std::nullopt;
  auto access = store_.lock();
  const DocumentState* doc = access.find(uri);
  if (!doc) return std::nullopt;
  return doc->text;
}

std::vector<std::pair<std::string, SyncOutcome>> TextSync::apply_workspace_edit(
    const std::map<std::string, std::vector<ClientTextEdit>>& changes) {
  log(LogLevel::Debug, kWorkspaceTarget, "Applying workspace edit");
  std::vector<std::pair<std::string, SyncOutcome>> outcomes;
  for (const auto& [uri, edits] : changes) {
    // Held from the check to the change, so did_close cannot remove the document in between. It is
    // released between documents, so other writers may run there.
    std::lock_guard writer(store_.writer_mutex_);
    {
      auto access = store_.lock();
      // A document that is not open is skipped without an outcome, so the result can be shorter
      // than the input.
      if (!access.find(uri)) continue;
    }
    std::vector<ClientTextEdit> sorted = edits;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClientTextEdit& a, const ClientTextEdit& b) {
      return a.range.start.line > b.range.start.line;
    });
    std::vector<ContentChange> batch;
    batch.reserve(sorted.size());
    for (auto& e : sorted) batch.push_back(ContentChange{e.range, std::move(e.new_text)});
    outcomes.emplace_back(uri, change_locked(uri, VersionRule::KeepStored, std::nullopt, batch, nullptr));
  }
  return outcomes;
}

std::optional<Publication> TextSync::fast_parse_errors(const std::string& uri, bool client_pulls_diagnostics,
                                                       const ParseErrorHint& hint) {
  if (client_pulls_diagnostics) return std::nullopt;
  // Built under the lock: a handful of position conversions, cheaper than
  // copying the document out (the common case has no errors at all).
  auto access = store_.lock();
  const DocumentState* doc = access.find(uri);
  if (!doc) return std::nullopt;
  return fast_parse_error_publication(uri, *doc, hint);
}

} // namespace vandrel::documents
