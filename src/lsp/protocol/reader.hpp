// The one reader of client JSON. Lenient as the protocol side must be: a
// member counts only when every step of its path is an object holding the
// next key, a value of the wrong type counts as absent, and an integer counts
// only when it fits its target type exactly (no fraction, no exponent).
// Only a missing required member is an error: -32602 naming the member.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp::protocol {

using Json = nlohmann::json;

// The member `key` of an object, or null (also when `object` is null or not an object).
const Json* member(const Json* object, std::string_view key);
// The value at a member path, or null.
const Json* member_at(const Json* root, std::initializer_list<std::string_view> path);

std::optional<std::string> read_string(const Json* value);
std::optional<bool> read_bool(const Json* value);
// True only for JSON true at the path.
bool true_at(const Json* root, std::initializer_list<std::string_view> path);

std::optional<std::int32_t> read_i32(const Json* value);
std::optional<std::int64_t> read_i64(const Json* value);
std::optional<std::uint32_t> read_u32(const Json* value);
std::optional<std::uint64_t> read_u64(const Json* value);

// A required non-negative integer up to u32::MAX at `path` below `root`.
// `name` is its dotted name; a missing or mistyped value is reported as
// `missing` followed by the name, a too large one as "NAME exceeds u32::MAX".
base::Result<std::uint32_t, JsonRpcError> required_u32(const Json* root, std::initializer_list<std::string_view> path,
                                                       std::string_view name, std::string_view missing);

inline constexpr std::string_view kMissingRequired = "Missing required parameter: ";
inline constexpr const char* kMissingUriMessage = "Missing required parameter: textDocument.uri";

// {"line", "character"} and {"start", "end"} below `value`, each member
// required; `name` prefixes the dotted names in messages ("position",
// "range", "ranges[2]").
base::Result<Position, JsonRpcError> required_position(const Json* value, std::string_view name,
                                                       std::string_view missing = kMissingRequired);
base::Result<Range, JsonRpcError> required_range(const Json* value, std::string_view name,
                                                 std::string_view missing = kMissingRequired);

// {"uri": string}; -32602 "Missing required 'uri' parameter" otherwise.
base::Result<DocumentUriParams, JsonRpcError> read_document_uri_params(const Json* params);

// "textDocument.uri" of request params, when it is a string.
std::optional<std::string> text_document_uri(const Json* params);
// "textDocument.version" of request params, when it is an i32.
std::optional<std::int32_t> text_document_version(const Json* params);

} // namespace vandrel::lsp::protocol
