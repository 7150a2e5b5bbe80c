// The placeholder is an escaped NUL, a per-process random tag and the
// string's index: a client cannot guess the tag, so a string it sends is
// never taken for a placeholder.
#include "lsp/protocol/long_strings.hpp"

#include <cstdint>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "base/byte_scan.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace vandrel::lsp {

namespace {

// The decoded placeholder's start: NUL, then the tag.
const std::string& placeholder_prefix() {
  static const std::string prefix = [] {
    std::random_device device;
    const std::uint64_t tag = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return std::string(1, '\0') + "lifted-" + std::to_string(tag) + "-";
  }();
  return prefix;
}

// The code unit of the four hex digits at `at`, or -1.
long hex4(std::string_view raw, std::size_t at) {
  if (at + 4 > raw.size()) return -1;
  long unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = base::hex_digit_value(raw[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// The closing quote of the string whose content starts at `from`, or npos.
// Quotes inside the string are escaped and rarer than other escapes, so
// this looks for quotes alone and counts the backslashes before each.
std::size_t string_end(std::string_view body, std::size_t from) {
  for (std::size_t at = from;;) {
    const void* hit = std::memchr(body.data() + at, '"', body.size() - at);
    if (!hit) return std::string_view::npos;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - body.data());
    std::size_t backslashes = 0;
    while (quote - backslashes > from && body[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    at = quote + 1;
  }
}

// Writes the UTF-8 encoding of a scalar `c` at `dst`, moving it on.
void put_utf8(char*& dst, char32_t c) {
  if (c < 0x80) {
    *dst++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *dst++ = static_cast<char>(0xC0 | (c >> 6));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *dst++ = static_cast<char>(0xE0 | (c >> 12));
    *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *dst++ = static_cast<char>(0xF0 | (c >> 18));
    *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The content of a JSON string (between its quotes) decoded, or none when
// the library would refuse it: a raw control character, an unknown escape,
// a surrogate without its partner, bytes that are not UTF-8. Decoded text
// is never longer than its escaped form, so it is written in place into
// one buffer; UTF-8 is checked in the same pass, where a byte with its high
// bit set stops the copy.
std::optional<std::string> decode_string(std::string_view raw) {
  std::string out(raw.size() + 16, '\0');
  char* dst = out.data();
  std::size_t at = 0;
  for (;;) {
    at = base::copy_to_json_string_stop_or_high(raw, at, dst);
    if (at >= raw.size()) break;
    if (static_cast<unsigned char>(raw[at]) >= 0x80) {
      const base::Utf8Char c = base::decode_utf8(raw, at);
      if (c.cp == 0xFFFD && c.len == 1) return std::nullopt;
      std::memcpy(dst, raw.data() + at, c.len);
      dst += c.len;
      at += c.len;
      continue;
    }
    // Between its quotes a string holds no bare quote: what stopped the run
    // is an escape or a raw control character.
    if (raw[at] != '\\' || at + 1 >= raw.size()) return std::nullopt;
    const char escape = raw[at + 1];
    at += 2;
    switch (escape) {
      case '"': *dst++ = '"'; break;
      case '\\': *dst++ = '\\'; break;
      case '/': *dst++ = '/'; break;
      case 'b': *dst++ = '\b'; break;
      case 'f': *dst++ = '\f'; break;
      case 'n': *dst++ = '\n'; break;
      case 'r': *dst++ = '\r'; break;
      case 't': *dst++ = '\t'; break;
      case 'u': {
        const long unit = hex4(raw, at);
        if (unit < 0) return std::nullopt;
        at += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (at + 6 > raw.size() || raw[at] != '\\' || raw[at + 1] != 'u') return std::nullopt;
          const long low = hex4(raw, at + 2);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          at += 6;
          put_utf8(dst, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<std::uint32_t>(low) - 0xDC00));
        } else {
          put_utf8(dst, static_cast<std::uint32_t>(unit));
        }
        break;
      }
      default: return std::nullopt;
    }
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The index a placeholder names, or none for any other string.
std::optional<std::size_t> placeholder_index(const std::string& s) {
  const std::string& prefix = placeholder_prefix();
  if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::size_t index = 0;
  for (std::size_t i = prefix.size(); i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9' || index > 1'000'000) return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(s[i] - '0');
  }
  return index;
}

void restore(nlohmann::json& value, std::vector<std::string>& strings, std::vector<bool>& done, bool& ok) {
  if (value.is_string()) {
    if (auto index = placeholder_index(value.get_ref<const std::string&>())) {
      if (*index >= strings.size() || done[*index]) {
        ok = false;
        return;
      }
      done[*index] = true;
      value = std::move(strings[*index]);
    }
  } else if (value.is_structured()) {
    for (auto& child : value) restore(child, strings, done, ok);
  }
}

} // namespace

std::optional<LiftedStrings> lift_long_strings(std::string_view body, std::size_t min_raw_bytes) {
  LiftedStrings out;
  std::size_t copied = 0; // body bytes before this are in the skeleton
  std::size_t at = 0;
  while (at < body.size()) {
    const void* hit = std::memchr(body.data() + at, '"', body.size() - at);
    if (!hit) break;
    const auto open = static_cast<std::size_t>(static_cast<const char*>(hit) - body.data());
    const std::size_t close = string_end(body, open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    at = close + 1;
    if (close - open - 1 < min_raw_bytes) continue;
    std::size_t next = at;
    while (next < body.size() && is_json_space(body[next])) ++next;
    if (next < body.size() && body[next] == ':') continue; // a member name
    auto decoded = decode_string(body.substr(open + 1, close - open - 1));
    if (!decoded) return std::nullopt;
    out.skeleton.append(body.data() + copied, open - copied);
    out.skeleton += "\"\\u0000";
    out.skeleton.append(placeholder_prefix(), 1);
    out.skeleton += std::to_string(out.strings.size());
    out.skeleton += '"';
    out.strings.push_back(std::move(*decoded));
    copied = at;
  }
  if (out.strings.empty()) return out;
  out.skeleton.append(body.data() + copied, body.size() - copied);
  return out;
}

bool has_surrogate_escape(std::string_view text) {
  for (std::size_t at = base::find_byte_pair(text, '\\', 'u'); at != std::string_view::npos;
       at = base::find_byte_pair(text, '\\', 'u', at + 2)) {
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  }
  return false;
}

bool restore_long_strings(nlohmann::json& value, std::vector<std::string>& strings) {
  std::vector<bool> done(strings.size(), false);
  bool ok = true;
  restore(value, strings, done, ok);
  for (bool d : done) ok = ok && d;
  return ok;
}

} // namespace vandrel::lsp
