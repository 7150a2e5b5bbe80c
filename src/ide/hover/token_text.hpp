// Words and receivers read straight from a document's text around a byte
// offset, shared by the hover cards and signature help. Pure functions over
// UTF-8; no copies of the text are made.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::hover {

// The identifier at `offset` with its leading sigils (`$foo`, `@`, `Bar`),
// or empty. "::" and "->" are never part of it.
std::string get_token_at_position_static(std::string_view text, std::size_t offset);

// The receiver written before the `->` of the call whose name holds
// `offset` (`$dbh`, `My::Class`, or the one closing bracket of `foo()->bar`).
std::optional<std::string> extract_arrow_receiver(std::string_view text, std::size_t offset);

// Letters and digits (any script) and "_".
bool is_hover_word_char(char32_t c);

} // namespace vandrel::ide::hover
