// Decoding file bytes read from disk into UTF-8 text: a UTF-8 or UTF-16
// byte-order mark, plain UTF-8, else ISO 8859-1. Never fails. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::documents {

// First rule that yields a text: UTF-8 after an EF BB BF mark (when the rest
// is valid UTF-8); UTF-16 after FF FE (little-endian) or FE FF (big-endian);
// valid UTF-8 unchanged; otherwise every byte as the character of that number.
std::string decode_text_bytes(std::string_view bytes);

// UTF-16 code units (low byte first when `little_endian`) as UTF-8, an
// unpaired surrogate as U+FFFD; none for an odd number of bytes.
std::optional<std::string> decode_utf16_lossy(std::string_view bytes, bool little_endian);

} // namespace vandrel::documents
