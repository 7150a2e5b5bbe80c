// Which files are Perl sources, and the path text of file-path completions.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::parser {

// True for "pl", "pm", "t", "psgi", "cgi", "ep", "tt", "tt2", "mason"
// (one leading "." allowed, ASCII case-insensitive).
bool is_perl_source_extension(std::string_view ext);
// True when the URI's last path segment has a Perl source extension.
bool is_perl_source_uri(std::string_view uri);
std::string build_completion_path(std::string_view dir, std::string_view name, bool is_dir);

} // namespace vandrel::parser
