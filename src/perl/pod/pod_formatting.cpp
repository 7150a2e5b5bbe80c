// Renders POD formatting codes. The text is decoded once into scalar values;
// nested contents are rendered from views into that array, so each level
// costs one pass over its own content and nesting is bounded by the depth
// limit rather than by the input.
#include "perl/pod/pod_formatting.hpp"

#include "base/percent_encoding.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <cstdint>
#include <optional>

namespace vandrel::perl {
namespace {

void append_encoded(std::string& out, std::u32string_view chars) {
  for (const char32_t c : chars) base::append_utf8(out, c);
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  append_encoded(out, chars);
  return out;
}

bool is_code_letter(char32_t c) {
  switch (c) {
  case U'B':
  case U'C':
  case U'E':
  case U'F':
  case U'I':
  case U'L':
  case U'S':
  case U'X':
  case U'Z':
    return true;
  default:
    return false;
  }
}

bool is_ascii_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r'; }

// An unsigned 32-bit number in `base`, with at most one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view digits, unsigned base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : digits) {
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'z') d = static_cast<unsigned>(ch - 'a') + 10;
    else if (ch >= 'A' && ch <= 'Z') d = static_cast<unsigned>(ch - 'A') + 10;
    else return std::nullopt;
    if (d >= base) return std::nullopt;
    value = value * base + d;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void append_entity(std::string& out, std::string_view name) {
  if (name == "lt") { out += '<'; return; }
  if (name == "gt") { out += '>'; return; }
  if (name == "amp") { out += '&'; return; }
  if (name == "sol") { out += '/'; return; }
  if (name == "quot") { out += '"'; return; }
  if (name == "apos") { out += '\''; return; }
  if (name == "verbar") { out += '|'; return; }
  if (name.empty()) return;
  std::optional<std::uint32_t> value;
  if (name.starts_with("0x") || name.starts_with("0X")) value = parse_u32(name.substr(2), 16);
  else if (name.front() == '0') value = parse_u32(name, 8);
  else value = parse_u32(name, 10);
  if (value && *value <= 0x10FFFF && (*value < 0xD800 || *value > 0xDFFF)) {
    base::append_utf8(out, static_cast<char32_t>(*value));
  } else {
    out += name;
  }
}

// A web address as POD writes it: "scheme:rest" with no white space, where
// the rest does not start with ":" (so "Foo::Bar" stays a module name).
bool is_url(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 >= target.size()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(target[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = target[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  if (target[colon + 1] == ':') return false;
  for (std::size_t i = 0; i < target.size();) {
    const base::Utf8Char c = base::decode_utf8(target, i);
    if (lexer::is_unicode_whitespace(c.cp)) return false;
    i += c.len;
  }
  return true;
}

// A web address as a Markdown link destination: it is already a URL, so only
// the bytes that would end the destination or are not URL characters at all
// are escaped; existing escapes stay as they are.
std::string encode_url_target(std::string_view url) {
  return base::percent_encode(url, [](unsigned char b) {
    return b <= 0x20 || b >= 0x7F || b == '(' || b == ')' || b == '<' || b == '>' || b == '"' || b == '\\' ||
           b == '^' || b == '`' || b == '{' || b == '}' || b == '|';
  });
}

// A section name without the double quotes POD may put around it.
std::string_view unquote(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return name;
}

void render(std::u32string_view s, std::size_t depth, std::string& out);

std::string render_to_string(std::string_view text, std::size_t depth) {
  std::string out;
  render(base::decode_utf8_text(text), depth, out);
  return out;
}

void append_link(std::string& out, std::u32string_view content, std::size_t depth) {
  const std::string raw = encode(content);
  const std::string_view whole = raw;
  std::string_view text;
  std::string_view target;
  if (const std::size_t bar = whole.find('|'); bar != std::string_view::npos) {
    text = base::trim(whole.substr(0, bar), base::unicode_white_space);
    target = base::trim(whole.substr(bar + 1), base::unicode_white_space);
  } else if (is_url(base::trim(whole, base::unicode_white_space))) {
    text = target = base::trim(whole, base::unicode_white_space);
  } else if (const std::size_t slash = whole.find('/'); slash != std::string_view::npos) {
    text = base::trim(whole.substr(0, slash), base::unicode_white_space);
    target = base::trim(whole, base::unicode_white_space);
    // A link into the same document (L</section>) is named by its section;
    // the empty text before the slash would leave an invisible link.
    if (text.empty()) text = unquote(base::trim(whole.substr(slash + 1), base::unicode_white_space));
  } else {
    text = target = base::trim(whole, base::unicode_white_space);
  }
  out += '[';
  out += escape_markdown_link_text(render_to_string(text, depth + 1));
  out += "](";
  if (is_url(target)) {
    out += encode_url_target(target);
  } else {
    out += "perl-module://";
    out += encode_pod_link_target(target);
  }
  out += ')';
}

void render(std::u32string_view s, std::size_t depth, std::string& out) {
  if (depth >= kPodFormattingDepthLimit) {
    append_encoded(out, s);
    return;
  }
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    if (!(i + 2 < n && is_code_letter(c) && s[i + 1] == U'<')) {
      base::append_utf8(out, c);
      ++i;
      continue;
    }
    std::size_t k = 0;
    while (i + 1 + k < n && s[i + 1 + k] == U'<') ++k;
    const std::size_t j = i + 1 + k;
    std::u32string_view content;
    std::size_t resume = n;
    if (k == 1) {
      std::size_t level = 1;
      std::size_t p = j;
      for (; p < n; ++p) {
        if (s[p] == U'<') {
          ++level;
        } else if (s[p] == U'>' && --level == 0) {
          break;
        }
      }
      content = s.substr(j, p - j);
      resume = p < n ? p + 1 : n;
    } else {
      // The closing run of k ">" is found with a running count, so a long
      // opener cannot make the search quadratic.
      std::size_t run = 0;
      std::size_t close = n;
      for (std::size_t p = j; p < n; ++p) {
        run = s[p] == U'>' ? run + 1 : 0;
        if (run == k) {
          close = p + 1 - k;
          resume = p + 1;
          break;
        }
      }
      content = base::trim(s.substr(j, close - j), [](char32_t c) { return is_ascii_space(c); });
    }
    switch (c) {
    case U'E':
      append_entity(out, encode(content));
      break;
    case U'L':
      append_link(out, content, depth);
      break;
    default:
      render(content, depth + 1, out);
      break;
    }
    i = resume;
  }
}

} // namespace

std::string strip_pod_formatting_depth(std::string_view text, std::size_t depth) {
  if (depth >= kPodFormattingDepthLimit) return std::string(text);
  std::string out;
  out.reserve(text.size());
  render(base::decode_utf8_text(text), depth, out);
  return out;
}

std::string escape_markdown_link_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == '[' || ch == ']' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

std::string encode_pod_link_target(std::string_view text) {
  return base::percent_encode(text, [](unsigned char b) {
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '/' || b == ':' || b == '_' || b == '~';
    return !keep;
  });
}

} // namespace vandrel::perl
