// The hover of a document position from its text alone: regex literal,
// punctuation special variable, file test, named special variable, builtin,
// XS API name, Test::More function, DBI handle method, package-qualified name, then a generic card. Pure;
// the whole-text tests are substring searches.
#pragma once

#include "ide/hover/hover_outcome.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::hover {

// `uri` only tells whether the document is an XS file.
HoverOutcome extract_token_hover(std::string_view text, std::size_t offset, std::string_view uri = {});

// The XS API card of the word at `offset` in an XS document.
std::optional<std::string> extract_xs_api_hover(std::string_view uri, std::string_view text, std::size_t offset);

// The card of a file-test operator such as "-e"; nothing for other texts.
std::optional<std::string> file_test_card(std::string_view op);

// "**Built-in Function**" card of a builtin's documentation (`CORE::`
// prefix allowed); nothing when the word is no documented builtin.
std::optional<std::string> builtin_card(std::string_view word);

// The Test::More card of a bare function name.
std::optional<std::string> test_more_card(std::string_view name);

std::string generic_card(std::string_view word);

} // namespace vandrel::ide::hover
