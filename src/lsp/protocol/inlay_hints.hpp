// The inlay-hint answer's finishing steps, applied to the hints the editor
// feature providers build: every hint object is stamped with the document
// URI for a later resolve, long string labels are cut, the list is capped.
// The request handler itself arrives with the document store and providers.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

// `hints` is a JSON array; returns it finished. Labels count Unicode scalar
// values; label parts arrays and non-object hints are left alone.
nlohmann::json finish_inlay_hints(nlohmann::json hints, const std::string& uri, std::size_t max_label_chars,
                                  std::size_t cap);

} // namespace vandrel::lsp
