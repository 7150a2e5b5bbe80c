// File URI reading and path conversion. Only what a language server meets is
// handled: `file` URLs with an optional host (domain, IPv4 or IPv6), legacy
// Windows spellings, and percent-encoding in both directions.
#include "base/uri.hpp"
#include "base/percent_encoding.hpp"
#include "base/text.hpp"
#include "base/white_space.hpp"

#include "base/utf8.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vandrel::base {
namespace {

// Unicode White_Space: a fixed list that has not changed since Unicode 6.3.
// Escape set of the legacy Windows forms (applied per path segment).
bool in_segment_escape_set(unsigned char b) {
  switch (b) {
  // `%` is in this set, so text that looks like an escape in a Windows path is taken literally:
  // "a%20b" becomes "a%2520b".
  case ' ': case '"': case '#': case '%': case '<': case '>': case '?': case '`': case '{': case '}':
    return true;
  default:
    return b < 0x20 || b >= 0x7F;
  }
}

// Escape set for path components written into a URI from a path.
bool in_component_escape_set(unsigned char b) { return in_segment_escape_set(b) || b == '/' || b == '\\'; }

// The URL Standard's path percent-encode set (`%` itself stays, so escapes
// already present survive).
bool in_url_path_set(unsigned char b) {
  switch (b) {
  case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    return true;
  default:
    // Bytes from 0x7F up are escaped one at a time, so one UTF-8 character can give several
    // escapes: "é" (C3 A9) becomes %C3%A9.
    return b < 0x20 || b >= 0x7F;
  }
}


// The parts are views into `s`, so its buffer must outlive them. Empty parts are kept and there is
// at least one part, even for empty input, which is why callers may use back() unchecked: "a//b"
// gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// ---- hosts -----------------------------------------------------------------

// One IPv4 part: decimal, 0x-hex or 0-octal; none when malformed.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The size test leaves a lone "0" to the decimal branch. A bare "0x" passes with no digits left
  // and counts as 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_digit_value(c);
    // The digit lookup also knows hex letters, so the radix test is what rejects "a" in a decimal
    // part and "8" in "08".
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Holding the value at 2^32 keeps the next multiplication by at most 16 well inside 64 bits,
    // however many digits follow.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull; // saturate; rejected below
  }
  return value;
}

// Decides whether a host has to be an IPv4 address. Just the last label counts, after one trailing
// dot is dropped, so "foo.1" is sent to parse_ipv4 and fails there instead of passing as a domain
// name.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts the last one covers 5 - n bytes: for "127.1" the limit is 2^24, for four parts
  // 256. n is between 1 and 4 here, so the shift is at most 32.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ip = numbers.back();
  // Earlier parts fill the address from the top byte down: for "127.1" this adds 127 << 24 to 1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ip += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out += '.';
    out += std::to_string((ip >> shift) & 0xFF);
  }
  return out;
}

// The URL Standard's IPv6 parser, serialised in compressed form with brackets.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reading past the end yields NUL, which is neither a hex digit, a dot nor a colon, so the
  // lookahead below needs no bounds checks of its own.
  const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // `compress` is the index just after the slot that "::" takes up. That slot stays zero, and
    // the pieces read later are moved to the end once their number is known.
    compress = ++index;
  }
  while (p < in.size()) {
    // Text left over after eight pieces is an error. The check also keeps `index` within the array
    // for the writes below.
    if (index == 8) return std::nullopt;
    // A colon where a piece should start is the second one of "::", as the first was consumed
    // after the previous piece. A second "::" would be ambiguous, hence the test on `compress`.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && hex_digit_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were really the first decimal part of an embedded IPv4
      // address, so step back and read them again as decimal.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (index > 6) return std::nullopt;
      int seen = 0;
      while (p < in.size()) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int d = at(p) - '0';
          if (part == -1) {
            part = d;
          } else if (part == 0) {
            // `part` is 0 when a further digit arrives, so a leading zero as in "01" is refused.
            return std::nullopt;
          } else {
            part = part * 10 + d;
          }
          if (part > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The
        // index therefore moves on after the second and fourth part.
        pieces[static_cast<std::size_t>(index)] =
            static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(index)] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return std::nullopt;
      // The IPv4 tail ends the address and has already stored its pieces, so the code below that
      // stores `value` must be skipped.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the very end, as in "1:", has no piece after it. In "1::" the second
      // colon is still unread here, so that form passes.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    pieces[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(value);
    ++index;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "::1", compress is 1 and index 2, so one swap exchanges pieces[1] with pieces[7].
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[static_cast<std::size_t>(index)], pieces[static_cast<std::size_t>(compress + swaps - 1)]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    return std::nullopt;
  }

  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    // Steps over a non-zero piece, or jumps past the whole zero run just measured.
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A run in the middle needs one more colon because the piece before it already wrote its
      // own: 1:0:0:0:0:0:0:2 becomes [1::2]. At the start nothing has been written, so both colons
      // are added.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char kLowerHex[] = "0123456789abcdef";
    std::string piece;
    unsigned v = pieces[static_cast<std::size_t>(i)];
    // The loop body runs once even for zero, so a zero piece outside the compressed run is written
    // as "0".
    do {
      piece.insert(piece.begin(), kLowerHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Tested on the host after percent-decoding, so "%2F" cannot bring a slash into the host, and a
// `%` that survives decoding is refused too.
bool is_forbidden_domain_byte(unsigned char b) {
  switch (b) {
  case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
  case ']': case '^': case '|':
    return true;
  default:
    return b < 0x20 || b == 0x7F;
  }
}

// Host of a `file` URL as the URL Standard serialises it; none when invalid.
std::optional<std::string> parse_host(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.size() < 2 || raw.back() != ']') return std::nullopt;
    return parse_ipv6(raw.substr(1, raw.size() - 2));
  }
  std::string host = percent_decode(raw);
  if (!is_valid_utf8(host)) return std::nullopt;
  for (char& c : host) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    c = ascii_lower(c);
  }
  if (host.empty()) return std::nullopt;
  if (ends_in_a_number(host)) return parse_ipv4(host);
  if (host == "localhost") return std::string{};
  return host;
}

// ---- paths -----------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
// Escaped dots have to be recognised before decoding, otherwise "%2e%2e" would turn into a real
// ".." in file_url_to_fs_path after the dot segments were resolved.
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':'; }

// Counts code points that common UTF-8 lead bytes turn into when read as Latin-1, such as U+00C3
// for byte C3, plus the replacement character. "cafÃ©" counts 1 and "café" 0.
std::size_t count_mis_decoding_markers(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_utf8(s, i);
    if (d.cp == 0xC2 || d.cp == 0xC3 || d.cp == 0xE2 || d.cp == 0xF0 || d.cp == 0xFFFD) ++n;
    i += d.len;
  }
  return n;
}

// A UTF-8 path that was decoded as Latin-1 and re-encoded once too often
// ("cafÃ©") is packed back into bytes when that lowers the marker count.
std::string repair_mis_decoding(std::string path) {
  if (!is_valid_utf8(path)) return path;
  const std::size_t markers = count_mis_decoding_markers(path);
  if (markers == 0) return path;
  std::string packed;
  for (std::size_t i = 0; i < path.size();) {
    const auto d = decode_utf8(path, i);
    // A code point above 0xFF does not fit in one Latin-1 byte, so the path is returned whole
    // rather than partly repaired.
    if (d.cp > 0xFF) return path;
    packed += static_cast<char>(d.cp);
    i += d.len;
  }
  // Both tests protect names that really contain such letters: a lone "Ã" packs to the single byte
  // C3, which is not valid UTF-8, so the path is kept.
  if (!is_valid_utf8(packed) || count_mis_decoding_markers(packed) >= markers) return path;
  return packed;
}

} // namespace

bool is_local_file_host(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  // Trailing dots are removed first, so "[::1]." still has its closing bracket at the end here.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host.empty() || ascii_iequals(host, "localhost") || host == "127.0.0.1" || host == "::1";
}

std::optional<std::string> normalize_legacy_windows_uri(std::string_view text) {
  const std::string_view t = trim(text, unicode_white_space);
  if (t.empty()) return std::nullopt;
  std::string_view rest = t;
  if (t.size() >= 7 && ascii_iequals(t.substr(0, 7), "file://")) {
    // A third slash means a regular file URL, which parse_file_url can read without repair.
    if (t.size() > 7 && t[7] == '/') return std::nullopt;
    rest = t.substr(7);
  }
  if (rest.size() >= 10 && ascii_iequals(rest.substr(0, 9), "localhost") && (rest[9] == '/' || rest[9] == '\\')) {
    // Ten characters go, the separator included, so "localhost/C:/x" leaves "C:/x" for the drive
    // test below.
    rest.remove_prefix(10);
  }

  // Skips leading slashes so that "/C|/x" is seen as a drive path. If there is nothing but
  // slashes, the minimum turns npos into an empty view.
  const std::string_view drive = rest.substr(std::min(rest.find_first_not_of('/'), rest.size()));
  // A one-letter scheme cannot be told from a drive, so "x:abc" is taken as a drive path.
  if (drive.size() >= 3 && is_ascii_alpha(drive[0]) && (drive[1] == ':' || drive[1] == '|')) {
    // The segments below are views into this copy, so it has to live until they are joined.
    std::string copy(drive);
    for (char& c : copy) {
      if (c == '\\') c = '/';
    }
    // `C:foo` means `C:/foo`: the text after the drive always follows a slash.
    const std::string_view after_drive = std::string_view(copy).substr(copy[2] == '/' ? 3 : 2);
    std::string joined;
    bool first = true;
    for (auto seg : split(after_drive, '/')) {
      if (!first) joined += '/';
      first = false;
      joined += percent_encode(seg, in_segment_escape_set);
    }
    std::string out = "file:///";
    out += ascii_lower(copy[0]);
    out += ":/";
    out += joined;
    return out;
  }

  if (rest.size() >= 2 && ((rest[0] == '\\' && rest[1] == '\\') || (rest[0] == '/' && rest[1] == '/'))) {
    std::string copy(rest.substr(2));
    for (char& c : copy) {
      if (c == '\\') c = '/';
    }
    std::vector<std::string_view> pieces;
    for (auto seg : split(copy, '/')) {
      // Doubled and trailing separators vanish here, unlike in the drive form above, which keeps
      // empty segments.
      if (!seg.empty()) pieces.push_back(seg);
    }
    // Both a server and a share are required. The server becomes the URL's host and is copied as
    // written, without escaping or lower-casing.
    if (pieces.size() < 2) return std::nullopt;
    std::string out = "file://";
    out += pieces[0];
    out += '/';
    out += percent_encode(pieces[1], in_segment_escape_set);
    for (std::size_t i = 2; i < pieces.size(); ++i) {
      out += '/';
      out += percent_encode(pieces[i], in_segment_escape_set);
    }
    return out;
  }
  return std::nullopt;
}

std::optional<UrlInput> read_url_input(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  UrlInput read;
  std::string& input = read.text;
  input.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') input += text[i];
  }
  if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < input.size() &&
         (is_ascii_alnum(input[colon]) || input[colon] == '+' || input[colon] == '-' || input[colon] == '.'))
    ++colon;
  // A name without a colon after its scheme characters ends here. "C:\x" would pass with the
  // scheme "C", which is why callers try normalize_legacy_windows_uri first.
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  read.scheme_length = colon;
  return read;
}

std::string serialize_url_path(std::string_view raw, bool backslash, bool (*escaped)(unsigned char), bool file) {
  const auto is_separator = [backslash](char c) { return c == '/' || (backslash && c == '\\'); };
  if (!raw.empty() && is_separator(raw.front())) raw.remove_prefix(1);
  std::vector<std::string> path;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < raw.size() && !is_separator(raw[end])) ++end;
    const bool last = end >= raw.size();
    const std::string_view seg = raw.substr(start, end - start);
    if (is_double_dot(seg)) {
      // With the drive as the sole segment, ".." has nothing to remove: "/C:/.." becomes "/C:/".
      const bool lone_drive = file && path.size() == 1 && is_normalized_drive_letter(path.front());
      if (!lone_drive && !path.empty()) path.pop_back();
      // A dot segment at the end leaves an empty segment, so the result keeps its final slash:
      // "/a/b/.." becomes "/a/".
      if (last) path.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) path.emplace_back();
    } else {
      std::string s = percent_encode(seg, escaped);
      // The test runs on the encoded segment, so the escape set used with `file` must leave `|`
      // alone, as in_url_path_set does.
      if (file && path.empty() && is_drive_letter(s)) s[1] = ':';
      path.push_back(std::move(s));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

std::optional<FileUrl> parse_file_url(std::string_view text) {
  const auto read = read_url_input(text);
  if (!read || !ascii_iequals(read->scheme(), "file")) return std::nullopt;
  std::string_view rest = read->rest();
  const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  FileUrl url;
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    const std::size_t host_end = std::min(rest.find_first_of("/\\?#"), rest.size());
    const std::string_view raw_host = rest.substr(0, host_end);
    if (is_drive_letter(raw_host)) {
      // `file://C:/x`: the drive letter starts the path, as the Standard's quirk says.
    } else {
      if (!raw_host.empty()) {
        auto host = parse_host(raw_host);
        if (!host) return std::nullopt;
        url.host = std::move(*host);
      }
      // Stops at the separator after the host, which stays in `rest`. The drive case above removes
      // nothing, so "C:/x" is read as the path "/C:/x".
      rest.remove_prefix(host_end);
    }
  }
  url.path = serialize_url_path(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())), true,
                                in_url_path_set, true);
  return url;
}

std::optional<std::filesystem::path> file_url_to_fs_path(const FileUrl& url) {
  if (!url.host.empty()) return std::nullopt;
  std::string out;
  std::string_view path = url.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (auto seg : split(path, '/')) {
    out += '/';
    const std::string decoded = percent_decode(seg);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    out += decoded;
  }
  return std::filesystem::path(std::move(out));
}

std::optional<std::filesystem::path> uri_to_fs_path(std::string_view text) {
  // Must outlive the call below, which may read through a view of this string.
  const auto legacy = normalize_legacy_windows_uri(text);
  auto url = parse_file_url(legacy ? std::string_view(*legacy) : text);
  if (!url) return std::nullopt;
  auto path = file_url_to_fs_path(*url);
  // parse_host empties "localhost" but keeps loopback addresses, so the first conversion refuses
  // them. With the host cleared, the second try can still fail on a NUL byte.
  if (!path && (url->host == "127.0.0.1" || url->host == "[::1]")) {
    url->host.clear();
    path = file_url_to_fs_path(*url);
  }
  if (!path) return std::nullopt;
  // Repair has to follow decoding, since the doubled encoding is hidden in the escapes:
  // "caf%C3%83%C2%A9" decodes to "cafÃ©" and is then repaired to "café".
  return std::filesystem::path(repair_mis_decoding(path->native()));
}

std::optional<std::string> absolute_path_to_file_url(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  std::string out = "file://";
  bool any = false;
  for (auto comp : split(raw, '/')) {
    // Drops repeated and trailing slashes too. A ".." stays as it is, because removing it by text
    // alone could name another file when the component before it is a symbolic link.
    if (comp.empty() || comp == ".") continue;
    out += '/';
    // Backslash and `%` are legal in file names and must be escaped, or parse_file_url would split
    // at the first and percent_decode could misread the second.
    out += percent_encode(comp, in_component_escape_set);
    any = true;
  }
  if (!any) out += '/';
  return out;
}

} // namespace vandrel::base
