// The configuration messages in their protocol form: the server's
// `workspace/configuration` request, its answer to an editor's request, and
// the settings section a `workspace/didChangeConfiguration` pushes. The
// records they read and write belong to the configuration layer; the
// messages belong here. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"

namespace vandrel::lsp {

// Whether a section is read from the server-wide `WorkspaceConfig`.
bool is_workspace_section(std::string_view section);
// The value of a dotted key: from `ServerConfig` for the server keys, from
// `WorkspaceConfig` for "perl.workspace.*"; null for any other section.
nlohmann::json server_section_value(std::string_view section, const config::ServerConfig& server);
nlohmann::json workspace_section_value(std::string_view section, const config::WorkspaceConfig& workspace);

// {"items": [{"section": "perl"}, {"scopeUri": uri, "section": "perl"}, ...]}
nlohmann::json workspace_configuration_params(std::span<const std::string> folder_uris);

// The section names of an editor's request, from params["items"] or from
// params itself when it is an array; items without a string "section" are
// skipped.
std::vector<std::string> configuration_request_sections(const nlohmann::json* params);

// The whole answer to an editor's `workspace/configuration`, one value per
// section, from snapshots of both records.
nlohmann::json configuration_answer(const nlohmann::json* params, const config::ServerConfig& server,
                                    const config::WorkspaceConfig& workspace);

// The pushed `perl` section: params.settings.perl when that is an object,
// else params.settings when that is an object; none otherwise (the caller
// then only pulls).
std::optional<nlohmann::json> pushed_settings_section(const nlohmann::json* params);

} // namespace vandrel::lsp
