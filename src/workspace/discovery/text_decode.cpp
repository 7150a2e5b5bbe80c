// File bytes to text: byte-order-mark sniffing, UTF-16 decoding with
// unpaired surrogates replaced, lossy UTF-8 for the rest.
#include "workspace/discovery/text_decode.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"

#include <cerrno>

namespace vandrel::workspace {
namespace {

std::string decode_utf16(std::string_view units, bool little_endian) {
  std::string out;
  out.reserve(units.size());
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(units[i]);
    const auto b = static_cast<unsigned char>(units[i + 1]);
    return little_endian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const char32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 < units.size()) {
        const char32_t low = unit_at(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      base::append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      base::append_utf8(out, 0xFFFD);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

} // namespace

std::string decode_text_with_encoding_fallback(std::string bytes) {
  const std::string_view b = bytes;
  const auto starts = [&](unsigned char x, unsigned char y) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == x && static_cast<unsigned char>(b[1]) == y;
  };
  if (b.size() > 2 && starts(0xEF, 0xBB) && static_cast<unsigned char>(b[2]) == 0xBF) {
    return base::lossy_utf8(b.substr(3));
  }
  const bool le = starts(0xFF, 0xFE);
  const bool be = !le && starts(0xFE, 0xFF);
  if (le || be) {
    // An odd length cannot be UTF-16: the whole file, mark included, is read as UTF-8.
    if (b.size() % 2 != 0) return base::lossy_utf8(b);
    return decode_utf16(b.substr(2), le);
  }
  if (base::is_valid_utf8(b)) return bytes;
  return base::lossy_utf8(b);
}

base::Result<std::string, std::error_code> read_text_with_encoding_fallback(const std::filesystem::path& path,
                                                                            std::size_t max_bytes) {
  // Non-blocking and regular files only: a FIFO named like a Perl file must
  // not stall the caller, nor a link to a device feed it without end.
  auto bytes = base::read_regular_file(path, base::FileReadOptions{.max_bytes = max_bytes});
  if (!bytes) {
    switch (bytes.error().kind) {
    case base::FileReadErrorKind::TooLarge: return base::Err(std::make_error_code(std::errc::file_too_large));
    case base::FileReadErrorKind::NotRegular: {
      std::error_code ec;
      return base::Err(std::make_error_code(std::filesystem::is_directory(path, ec) ? std::errc::is_a_directory
                                                                                    : std::errc::invalid_argument));
    }
    case base::FileReadErrorKind::OutsideRoots: return base::Err(std::make_error_code(std::errc::permission_denied));
    default: {
      const int err = bytes.error().system_error != 0 ? bytes.error().system_error : EIO;
      return base::Err(std::error_code(err, std::generic_category()));
    }
    }
  }
  return decode_text_with_encoding_fallback(std::move(*bytes));
}

} // namespace vandrel::workspace
