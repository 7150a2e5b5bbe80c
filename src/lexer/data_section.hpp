// Where the data section (`__END__` / `__DATA__` line) of a Perl text begins.
// A plain search is not enough (the words may sit in strings, heredocs or
// POD), so texts that contain a marker word are lexed to find it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel::lexer {

// True when "__DATA__" or "__END__" occurs anywhere in the text (a cheap
// pre-test: no lexing).
bool may_contain_data_section_marker(std::string_view text);

// Offset of the marker that starts the data section: the first `__END__` /
// `__DATA__` token that the lexer accepts as a marker and that begins its
// line (no indentation). Nothing when the text has no data section.
std::optional<std::size_t> find_data_marker_byte_lexed(std::string_view text);

// The code part of the text: everything before the marker's line, or the
// whole text. A view into `text`.
std::string_view code_slice(std::string_view text);

} // namespace vandrel::lexer
