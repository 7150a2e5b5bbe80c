// The records of the formatting calls (`Core::format_document`,
// `format_range`, `format_ranges`) and the formatter settings they are built
// from. Plain values; the protocol layer reads its params into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_token.hpp"
#include "config/settings/server_config.hpp"
#include "ide/format/formatting_types.hpp"
#include "ide/format/perltidy_config.hpp"

namespace vandrel::server {

// Numeric formatting options and settings are clamped to these ranges (columns).
inline constexpr std::uint32_t kMinTabSize = 1;
inline constexpr std::uint32_t kMaxTabSize = 64;
inline constexpr std::uint32_t kMaxIndentColumns = 64;
inline constexpr std::uint32_t kMaxLineLength = 10000;
// `value` within [lo, hi]; out of range gives the nearest bound and a log
// line naming the setting.
std::uint32_t clamp_formatting_number(std::string_view name, std::int64_t value, std::uint32_t lo, std::uint32_t hi);

// A formatting request on an open document: the URI as sent, the version
// the editor formats (checked by whole-document formatting only; none:
// any), the editor's options, and the request's cancel token (a cancel
// kills perltidy and answers `FeatureErrorKind::Cancelled`).
struct FormatQuery {
  std::string uri;
  std::optional<std::int64_t> version;
  ide::format::FormattingOptions options;
  base::CancelToken cancel = {};
};

// The formatter settings of a request: the "profile" setting when it is not
// blank, else `discovered_profile` (the workspace root's); every number and
// flag as set, clamped to a sane range.
ide::format::PerlTidyConfig perltidy_config_of(const config::ServerConfig& settings,
                                               std::optional<std::string> discovered_profile);

} // namespace vandrel::server
