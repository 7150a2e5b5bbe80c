// The params of the messages the lifecycle sends on its own: dynamic
// registrations, indexing progress, index readiness, unreadable-file
// diagnostics; the server-to-client request ids and the reading of the
// editor's answers to them. Pure functions except the atomic id counter.
#pragma once

#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "server/features/workspace_files.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::lifecycle {

inline constexpr std::string_view kProgressToken = "workspace-index";
inline constexpr std::string_view kIndexReadyMethod = "vandrel/index-ready";
inline constexpr std::string_view kIndexBuildingLogMessage =
    "Vandrel: Indexing workspace files. Go-to-definition, completion, and workspace search will be available when "
    "indexing completes.";
inline constexpr std::string_view kPermissionWarning =
    "Vandrel: some workspace files could not be read due to permission denied. Features for those files will be "
    "unavailable. Check file permissions.";

// The next server-to-client request id: 1, 2, ... 2147483647, then 1 again.
std::int32_t next_request_id(std::atomic<std::int32_t>& counter);

// True for an RFC 3986 URI reference with a scheme (what a RelativePattern
// base URI must be).
bool is_rfc3986_uri(std::string_view text);

// "client/registerCapability" params for the Perl watched files: four
// watchers per folder whose URI parses (RelativePattern), else the four
// plain globs.
JsonBox watched_files_registration_params(const std::vector<std::string>& folder_uris,
                                                 bool relative_pattern_support);
JsonBox inline_completion_registration_params();

JsonBox progress_create_params();
JsonBox progress_begin_params();
// "Indexed {indexed} of {collected} files", percentage capped at 99.
JsonBox progress_report_params(std::size_t indexed, std::size_t collected);
JsonBox progress_end_params(std::string_view message);
JsonBox index_ready_params(bool ready);
nlohmann::json show_message_params(int type, std::string_view message);
JsonBox show_message(int type, std::string_view message); // the same, boxed
JsonBox log_message_params(std::string_view message);
// One error diagnostic at 0:0 for a file that may not be read.
JsonBox unreadable_file_diagnostics_params(std::string_view uri, std::string_view path);
// No diagnostics for the file: clears an earlier unreadable-file diagnostic.
JsonBox cleared_diagnostics_params(std::string_view uri);

// The id of an editor response, when it is a positive 32-bit value (a JSON
// integer, or a string of decimal digits with an optional sign).
std::optional<std::int32_t> client_response_id(const nlohmann::json& response);

// The refresh requests the editor declared support for.
server::ViewRefreshSupport refresh_support(const ClientCapabilities& caps);

} // namespace vandrel::lsp::lifecycle
