// The fixed rule sequence of file-content decoding.
#include "documents/text_decoding.hpp"

#include "base/utf8.hpp"

#include <cstdint>

namespace vandrel::documents {
using base::append_utf8;

std::optional<std::string> decode_utf16_lossy(std::string_view bytes, bool little_endian) {
  // An even size also keeps the `i + 1` read in `unit` within bounds.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> std::uint16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint16_t>(little_endian ? (b << 8 | a) : (a << 8 | b));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint16_t u = unit(i);
    // A high surrogate in the last unit has no partner to read, so it falls through to U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only this unit is replaced; the one after it is decoded on its own in the next round.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
  }
  return out;
}

std::string decode_text_bytes(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" && base::is_valid_utf8(bytes.substr(3))) {
    return std::string(bytes.substr(3));
  }
  if (bytes.size() >= 2) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
      // An odd byte count after the mark gives no text; since FF and FE never occur in valid
      // UTF-8, such input ends in the byte loop below, mark included.
      if (auto text = decode_utf16_lossy(bytes.substr(2), true)) return std::move(*text);
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
      if (auto text = decode_utf16_lossy(bytes.substr(2), false)) return std::move(*text);
    }
  }
  if (base::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // The cast stops bytes from 0x80 up turning negative where char is signed: E9 becomes U+00E9.
  for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

} // namespace vandrel::documents
