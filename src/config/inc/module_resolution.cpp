// Module resolution over an effective include context.
#include "config/inc/module_resolution.hpp"

#include "base/utf8.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "config/reporting/log.hpp"

#include <unordered_set>

namespace vandrel::config {
namespace fs = std::filesystem;

// Picks the directory that module paths resolve against, extends a directory list with the
// interpreter's @INC, and turns a module name into a URI. The functions keep no state between
// calls; what they share comes in as arguments. One context serves both lookup steps: it first
// filters the open documents down to candidates, then supplies the search entries and the time
// budget for the resolution itself.
std::optional<fs::path> resolution_root(std::span<const std::string> folder_uris,
                                        std::optional<std::string_view> doc_uri,
                                        const std::optional<std::string>& server_root_path) {
  if (doc_uri) {
    if (auto doc = uri_or_path_to_fs_path(*doc_uri)) {
      std::optional<fs::path> best;
      std::size_t best_depth = 0;
      for (const auto& uri : folder_uris) {
        auto root = uri_or_path_to_fs_path(uri);
        if (!root || !path_starts_with(*doc, *root)) continue;
        // Counted like the folder lookup: a later folder wins only when deeper.
        std::size_t depth = 0;
        // The root `/` counts as a component, and the empty one left by a trailing slash does not:
        // `/work` has depth 2, `/work/app` and `/work/app/` both 3, so a document in `/work/app`
        // gets the latter folder.
        for (auto it = root->begin(); it != root->end(); ++it) {
          if (!it->empty() && it->native() != ".") ++depth;
        }
        if (!best || depth > best_depth) {
          best = std::move(*root);
          best_depth = depth;
        }
      }
      if (best) return best;
    }
  }
  // Also reached when the document names no local path or lies outside the folders. If the first
  // folder's URI does not convert, the server root is next; the other folders are not tried.
  if (!folder_uris.empty()) {
    if (auto root = uri_or_path_to_fs_path(folder_uris.front())) return root;
  }
  if (server_root_path) return fs::path(*server_root_path);
  return std::nullopt;
}

void append_system_inc_paths(WorkspaceConfig& config, std::vector<std::string>& dirs, const Environment& env) {
  if (!config.use_system_inc) return;
  std::unordered_set<std::string> keys;
  for (const auto& d : dirs) keys.insert(normalized_inc_key(fs::path(d)));
  for (const auto& dir : config.get_system_inc(env)) {
    std::string key = normalized_inc_key(fs::path(dir));
    // The insert both tests and records the key, so a directory the interpreter lists twice is
    // appended once. Duplicates already in `dirs` stay.
    if (key == "." || !keys.insert(key).second) continue;
    dirs.push_back(base::lossy_utf8(dir));
  }
}

std::vector<std::string> module_candidate_uris(const EffectiveIncContext& context,
                                               std::span<const std::string> open_document_uris, bool has_offset) {
  std::vector<std::string> out;
  for (const auto& uri : open_document_uris) {
    // A URI that names no local path counts as reachable, so such a document stays a candidate
    // even with an offset.
    if (!has_offset || context.symbol_uri_reachable(uri)) out.push_back(uri);
  }
  return out;
}

std::optional<std::string> resolve_module_in_context(std::string_view module_name, const EffectiveIncContext& context,
                                                     std::span<const std::string> candidate_uris,
                                                     std::span<const std::string> folder_uris) {
  const auto outcome = perl::resolve_module_uri_with_effective_inc(
      module_name, candidate_uris, folder_uris, context.entries,
      perl::resolution_budget_from_millis(context.resolution_timeout_ms));
  // Not found and timed out look the same to the caller; only the log entry tells them apart.
  switch (outcome.status) {
  case perl::ModuleUriResolution::Status::Found: return outcome.uri;
  case perl::ModuleUriResolution::Status::NotFound: return std::nullopt;
  case perl::ModuleUriResolution::Status::TimedOut:
    log_event(LogLevel::Warn, "vandrel::runtime::lifecycle::module_resolution",
              "Module resolution timeout for: " + std::string(module_name));
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace vandrel::config
