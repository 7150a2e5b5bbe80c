// A publication's params written straight to compact JSON text, byte for
// byte what building the JSON value (`protocol::to_json` of each item) and
// dumping it would write: keys in byte order, strings escaped as the JSON
// library escapes them. A large file's set is thousands of items; building a
// tree of them only to write it out again cost more than computing them.
// Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/protocol/pull_diagnostics.hpp"

namespace vandrel::lsp {

// {"diagnostics":[...],"uri":...,"version":...} of a pushed full set (plain
// messages, no markup).
std::string publication_params_text(std::string_view uri, std::int32_t version,
                                    const std::vector<protocol::LspDiagnostic>& items);

} // namespace vandrel::lsp
