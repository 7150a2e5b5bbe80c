/*
 * Turns a text into its MD5 in hex.
 */
#include "lsp/diagnostics/result_id.hpp"

#include "base/md5.hpp"

namespace vandrel::lsp {

// Depends on the text alone: equal texts, equal identifiers.
std::string diagnostic_result_id(std::string_view text) { return base::md5_hex(text); }

} // namespace vandrel::lsp
