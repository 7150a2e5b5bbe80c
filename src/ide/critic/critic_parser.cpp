// Parsing `perlcritic`'s verbose lines.
#include "ide/critic/critic_parser.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <array>
#include <limits>

namespace vandrel::ide::critic {

namespace {

// One optional "+" then decimal digits, no overflow of `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  // Trimming lets padded fields through; the limit is what makes the later narrowing casts
  // lossless.
  return base::parse_unsigned_decimal(base::trim(s), max);
}

// Accepts identifiers joined by "::", with spaces allowed around each part. An empty part fails,
// so "A::" and "::A" are both refused, while a single identifier without a separator passes.
bool is_policy_name(std::string_view prefix) {
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = prefix.find("::", start);
    const std::string_view part =
        base::trim(prefix.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (part.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(part.front())) return false;
    for (const char c : part)
      if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

std::string join_pieces(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ':';
    out += pieces[i];
  }
  return out;
}

// Splits at every colon, then looks for the first three neighbouring pieces that are all numbers.
// What lies before them is the file name, what follows is the policy and message. An empty result
// means the line is not a finding.
std::optional<ParsedCriticLine> parse_critic_line(std::string_view line) {
  if (base::trim(line).empty()) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) {
      pieces.push_back(line.substr(start));
      break;
    }
    pieces.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
  // The smallest usable line has a file, three numbers and one piece for the rest.
  if (pieces.size() < 5) return std::nullopt;
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  // A file name may itself hold colons, so the numbers are searched for, not assumed at index 1.
  // "C:\a.pl:3:5:4:..." fails at index 1 and matches at index 2, and the file is joined back to
  // "C:\a.pl". The bound keeps at least one piece after the severity.
  for (std::size_t i = 1; i + 4 <= pieces.size(); ++i) {
    const auto l = parse_unsigned(pieces[i], kU32);
    const auto c = parse_unsigned(pieces[i + 1], kU32);
    const auto s = parse_unsigned(pieces[i + 2], 255);
    if (!l || !c || !s) continue;
    ParsedCriticLine out;
    out.file = std::string(base::trim(join_pieces(pieces, 0, i)));
    if (out.file.empty()) return std::nullopt;
    // The first numeric triple is final: if its values are out of range the line is dropped and no
    // later triple is tried. Callers rely on line and column being at least 1 when they subtract
    // 1.
    if (*l == 0 || *c == 0 || *s < 1 || *s > 5) return std::nullopt;
    out.line = static_cast<std::uint32_t>(*l);
    out.column = static_cast<std::uint32_t>(*c);
    out.severity = static_cast<std::uint8_t>(*s);
    // Joining puts back the colons lost in the split, including the "::" inside the policy name,
    // which had left an empty piece.
    const std::string rest = join_pieces(pieces, i + 3, pieces.size());
    const auto boundary = find_policy_message_boundary(rest);
    if (!boundary) return std::nullopt;
    out.policy = std::string(base::trim(std::string_view(rest).substr(0, *boundary)));
    out.message = rest.substr(*boundary + 1);
    if (out.policy.empty() || out.message.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Windows-1252 code points of bytes 0x80..0x9F (0 where the table has none:
// the byte's own number is used).
constexpr std::array<char16_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Strict check: besides malformed or cut-off sequences it refuses overlong forms, surrogates and
// values above 0x10FFFF. The bytes C0 80, for example, decode to 0, which is below 0x80 and so too
// small for two bytes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) { ++i; continue; }
    if ((b & 0xE0) == 0xC0) { n = 1; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { n = 2; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { n = 3; cp = b & 0x07; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

} // namespace

// Finds the first single colon whose left side is a valid policy name. Colons that touch another
// colon belong to "::" and are passed over: "A::B:msg: x" gives 4, and the later colon stays in
// the message.
std::optional<std::size_t> find_policy_message_boundary(std::string_view text) {
  for (std::size_t j = 1; j < text.size(); ++j) {
    if (text[j] != ':') continue;
    if (text[j - 1] == ':' || (j + 1 < text.size() && text[j + 1] == ':')) continue;
    if (is_policy_name(text.substr(0, j))) return j;
  }
  return std::nullopt;
}

std::vector<ParsedCriticLine> parse_critic_output(std::string_view output) {
  std::vector<ParsedCriticLine> out;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto parsed = parse_critic_line(line)) out.push_back(std::move(*parsed));
    // Also ends the loop for a last line without a line break, since `end` is then the size of the
    // output.
    start = end + 1;
  }
  return out;
}

std::string decode_critic_output(std::string_view bytes) {
  // The choice is made once for the whole output: a single invalid byte makes all of it be read
  // byte by byte.
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Byte 0x80 becomes U+20AC through the table; 0xE9 lies outside it and becomes U+00E9, its own
    // number.
    if (b >= 0x80 && b <= 0x9F && kCp1252[b - 0x80] != 0) base::append_utf8(out, kCp1252[b - 0x80]);
    else base::append_utf8(out, b);
  }
  return out;
}

} // namespace vandrel::ide::critic
