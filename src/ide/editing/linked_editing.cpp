/*
 * Finds the byte ranges that must be edited together with the one at a given offset, from the text
 * alone. The heredoc search runs first and a non-empty result wins. Otherwise the byte under the
 * offset has to be a possible delimiter, and the operators of its line are read from the left
 * until one turns out to own that byte. An empty vector means nothing is linked.
 */
#include "ide/editing/linked_editing.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/editing/text_scan.hpp"

namespace vandrel::ide::editing {

namespace linked_scan {

using Range = std::pair<std::size_t, std::size_t>;

bool bracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>'; }
bool blank(char c) { return c == ' ' || c == '\t'; }


// The heredoc operator around the cursor and its terminator line.
std::vector<Range> heredoc_pair(std::string_view t, std::size_t o) {
  const std::size_t ls = line_start_of(t, o), le = line_end_of(t, o);
  const std::string_view line = t.substr(ls, le - ls);
  const std::size_t c = o - ls;
  std::optional<Range> name;
  bool indented = false;
  for (std::size_t at = line.find("<<"); at != std::string_view::npos && at <= c + 1; at = line.find("<<", at + 1)) {
    std::size_t i = at + 2;
    const bool tilde = i < line.size() && line[i] == '~';
    if (tilde) ++i;
    char quote = 0;
    if (i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == '`')) quote = line[i++];
    const std::size_t ns = i;
    while (i < line.size() && is_ident_byte(line[i])) ++i;
    if (i == ns) continue;
    const std::size_t ne = i;
    if (quote) {
      if (i >= line.size() || line[i] != quote) continue;
      ++i;
    }
    // The cursor may stand anywhere from the first `<` to just after the closing quote, but the
    // linked range leaves the quotes out. In `print <<"EOT";` columns 6 to 13 match and the name
    // is 9 to 12.
    if (at <= c && c <= i) {
      name = Range{ns, ne};
      indented = tilde;
    }
  }
  if (!name || le >= t.size()) return {};
  const std::string_view n = line.substr(name->first, name->second - name->first);
  // Later heredocs of the line come first in the text, but their bodies
  // cannot hold a line equal to this name before its own terminator; the
  // first line equal to the name ends this body (as perl reads it).
  for (std::size_t at = le + 1; at < t.size();) {
    const std::size_t end = line_end_of(t, at);
    std::string_view l = t.substr(at, end - at);
    // Without this a terminator in a file with CRLF line ends would never equal the name.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    std::size_t lead = 0;
    if (indented)
      while (lead < l.size() && blank(l[lead])) ++lead;
    if (l.substr(lead) == n)
      return {{ls + name->first, ls + name->second}, {at + lead, at + lead + n.size()}};
    if (end >= t.size()) break;
    at = end + 1;
  }
  return {};
}

struct QuoteOp {
  std::string_view word;
  bool two_parts;
};
// The flag marks operators with a second part, which link three delimiters instead of two.
constexpr std::array<QuoteOp, 8> kOps{{{"tr", true}, {"qr", false}, {"qq", false}, {"qw", false},
                                       {"s", true}, {"y", true}, {"m", false}, {"q", false}}};

// The delimiter after `from` that closes one opened by `delim` on the same
// line; backslashes escape.
std::optional<std::size_t> close_of(std::string_view t, std::size_t from, char delim) {
  // An escape skips the backslash and the whole character after it: in `/a\/b/` the scan from 0
  // goes 1, 2, 4, 5 and returns 5. A decoded length of 0 counts as 1, so the loop always moves on.
  for (std::size_t i = from + 1; i < t.size();) {
    const char ch = t[i];
    if (ch == '\\') {
      if (i + 1 >= t.size()) return std::nullopt;
      const auto next = base::decode_utf8(t, i + 1);
      i += 1 + (next.len == 0 ? 1 : next.len);
      continue;
    }
    if (ch == delim) return i;
    if (ch == '\n') return std::nullopt;
    const auto d = base::decode_utf8(t, i);
    i += d.len == 0 ? 1 : d.len;
  }
  return std::nullopt;
}

std::vector<Range> quote_like_delimiters(std::string_view t, std::size_t p) {
  const char v = t[p];
  const std::size_t ls = line_start_of(t, p), le = line_end_of(t, p);
  for (std::size_t j = ls; j < le; ++j) {
    // A word right after an identifier byte is the tail of a longer name, not an operator.
    if (j > ls && is_ident_byte(t[j - 1])) continue;
    for (const auto& op : kOps) {
      if (t.substr(j, op.word.size()) != op.word) continue;
      std::size_t k = j + op.word.size();
      while (k < le && t[k] == ' ') ++k;
      if (k >= le || t[k] != v) continue;
      const std::size_t d = k;
      const auto c1 = close_of(t, d, v);
      if (!c1) break;
      const auto one = [](std::size_t at) { return Range{at, at + 1}; };
      if (!op.two_parts) {
        if (p == d || p == *c1) return {one(d), one(*c1)};
        // Resuming after the closing delimiter keeps the operator's own content from being read as
        // further operators.
        j = *c1;
        break;
      }
      // The middle delimiter closes the first part and opens the second: `s/a/b/` gives 1, 3 and
      // 5.
      const auto c2 = close_of(t, *c1, v);
      if (!c2) break;
      if (p == d || p == *c1 || p == *c2) return {one(d), one(*c1), one(*c2)};
      j = *c2;
      break;
    }
  }
  return {};
}


std::vector<std::pair<std::size_t, std::size_t>> linked_editing_ranges(std::string_view t, std::size_t o) {
  o = std::min(o, t.size());
  if (auto pair = heredoc_pair(t, o); !pair.empty()) return pair;
  if (t.empty()) return {};
  std::size_t p = o;
  // At the end of the text there is no byte to read, so the last character is used; the empty text
  // has already returned.
  if (p == t.size()) p = base::utf8_prev(t, p);
  const char v = t[p];
  // The scan for operators skips spaces before it compares with this byte, so it relies on blanks
  // and identifier bytes being turned away here.
  if (static_cast<unsigned char>(v) >= 0x80 || is_ident_byte(v) || bracket(v) || v == '$' || v == '@' || v == '%' ||
      v == ' ' || v == '\t' || v == '\n' || v == '\r')
    return {};
  return quote_like_delimiters(t, p);
}

} // namespace linked_scan

std::vector<std::pair<std::size_t, std::size_t>> linked_editing_ranges(std::string_view t, std::size_t o) {
  return linked_scan::linked_editing_ranges(t, o);
}

} // namespace vandrel::ide::editing
