// Module names to files for a document: its effective include context,
// the open documents it can reach and the workspace folders, searched within
// the settings' time budget without any server lock held.
// Stateless functions; the once-per-connection warning flag is the caller's.
#pragma once

#include "config/inc/inc_context.hpp"
#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

using perl::normalized_inc_key;

// The directory module paths resolve against: the deepest folder (by URI,
// the earlier on a tie) holding the document, else the first folder, else
// the server root.
std::optional<std::filesystem::path> resolution_root(std::span<const std::string> folder_uris,
                                                     std::optional<std::string_view> doc_uri,
                                                     const std::optional<std::string>& server_root_path);

// Appends the interpreter's @INC (probed once, cached in `config`) to `dirs`
// when `use_system_inc` is on, skipping "." and directories already listed.
void append_system_inc_paths(WorkspaceConfig& config, std::vector<std::string>& dirs, const Environment& env);

// The open documents that may answer: all of them without an offset,
// otherwise those the context reaches.
std::vector<std::string> module_candidate_uris(const EffectiveIncContext& context,
                                               std::span<const std::string> open_document_uris, bool has_offset);

// Searches the context; logs the time-out. The module file's URI, or none.
std::optional<std::string> resolve_module_in_context(std::string_view module_name, const EffectiveIncContext& context,
                                                     std::span<const std::string> candidate_uris,
                                                     std::span<const std::string> folder_uris);

} // namespace vandrel::config
