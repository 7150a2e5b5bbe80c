// Reading the argument strings of a `use`/`no` statement as the parser stored
// them (a quoted word, a `qw(...)` list, a bare word, several words) into the
// items a pragma sees. Results are slices of, or copies from, the argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {

// Trims Unicode white space, unwraps a `q`/`qq` quote (`q/vars/`), then strips
// every leading and trailing single quote, then every leading and trailing
// double quote: `'"x"'` gives `x`, `"'x'"` gives `'x'`.
std::string_view normalized_pragma_token(std::string_view text);

// The inside of a `qw` list (`qw(a b)`, `qw/a b/`, `qw {a b}`); nothing when
// the text is not a complete list (`qwx`, `qw(`, a bare `qw`).
std::optional<std::string_view> qw_list_inner(std::string_view text);

// The words of a text split at runs of white space, each stripped of leading
// and trailing single, then double quotes; empty words are dropped.
std::vector<std::string_view> pragma_words(std::string_view text);

// The items of one argument: the words of a `qw` list, one empty item for an
// empty argument, the words of a text with white space, else the normalised
// argument itself.
std::vector<std::string> pragma_arg_items(std::string_view argument);

// The function names one `use builtin` argument names: the words of a `qw`
// list, else the normalised argument (not split), else nothing.
std::vector<std::string> builtin_import_names(std::string_view argument);

} // namespace vandrel::perl
