// The result identifier of pulled diagnostics: the MD5 digest of the
// document text as 32 lower-case hexadecimal digits, so a document pull and
// a workspace pull give the same text the same identifier.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::lsp {

std::string diagnostic_result_id(std::string_view text);

} // namespace vandrel::lsp
