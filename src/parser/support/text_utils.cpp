// Stateless text helpers shared by the parser's users.
#include "parser/support/text_utils.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <algorithm>

namespace vandrel::parser {

// Answers small questions about source text by scanning bytes, keeping no state between calls.
// Name parts and quote contents come back as views into the caller's text, which must outlive
// them, while an indentation is returned as its own string. The two line helpers clamp an offset
// to the text and move it back to a character start before searching.
std::pair<std::optional<std::string_view>, std::string_view> split_qualified_name(std::string_view name) {
  const auto at = name.rfind("::");
  if (at == std::string_view::npos) return {std::nullopt, name};
  return {name.substr(0, at), name.substr(at + 2)};
}

std::pair<std::size_t, std::size_t> line_bounds_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  offset = base::utf8_floor(text, offset);
  // Searching from `offset - 1` keeps a line feed at `offset` in the line it ends: in "ab\ncd",
  // offset 2 gives (0, 2) and offset 3 gives (3, 5). At offset 0 the subtraction would wrap, hence
  // the separate case.
  const auto before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const auto nl = text.find('\n', offset);
  const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  return {start, end};
}

std::string get_indent_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  offset = base::utf8_floor(text, offset);
  const auto before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  std::size_t i = before == std::string_view::npos ? 0 : before + 1;
  // The scan starts at the line's beginning and may run past `offset` when that lies within the
  // indentation.
  const std::size_t start = i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return std::string(text.substr(start, i - start));
}

std::optional<std::string_view> parse_quote_operator_content(std::string_view token_text, std::string_view op) {
  if (token_text.substr(0, op.size()) != op) return std::nullopt;
  std::string_view rest = token_text.substr(op.size());
  while (!rest.empty()) {
    const auto d = base::decode_utf8(rest, 0);
    if (!lexer::is_unicode_whitespace(d.cp)) break;
    rest.remove_prefix(d.len);
  }
  if (rest.empty()) return std::nullopt;
  const auto open = base::decode_utf8(rest, 0);
  const char32_t o = open.cp;
  // A word character here means a longer word, not a delimiter: operator "q" on "qw(a)" meets "w"
  // and gives none.
  if (o == '_' || (o >= '0' && o <= '9') || (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z')) return std::nullopt;
  const char32_t close = base::closing_bracket(o) ? base::closing_bracket(o) : o;
  const std::size_t close_len = base::utf8_length(close);
  // Without this, the lone quote in "q'" would serve as both opener and closer.
  if (rest.size() < open.len + close_len) return std::nullopt; // a single delimiter character
  const auto last = base::decode_utf8(rest, base::utf8_prev(rest, rest.size()));
  if (last.cp != close) return std::nullopt;
  return rest.substr(open.len, rest.size() - open.len - close_len);
}

bool only_layout_between(std::string_view source, std::size_t from, std::size_t to) {
  to = std::min(to, source.size());
  // `from` must lie outside a comment, or its words would be taken for tokens. An empty range
  // gives true.
  for (std::size_t i = from; i < to; ++i) {
    const char c = source[i];
    if (c == '#') {
      while (i < to && source[i] != '\n') ++i;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      return false;
    }
  }
  return true;
}

} // namespace vandrel::parser
