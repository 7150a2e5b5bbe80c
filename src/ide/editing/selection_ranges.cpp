/*
 * Builds the nested ranges an editor can step through as a selection grows around an offset,
 * reading bytes without a parser. Separate scans push candidates into one vector, from the word up
 * to the whole text, without regard to size or to whether they fit together. The last steps sort
 * them by length, keep those that contain the offset and then only those that strictly hold the
 * one kept before. A scan may therefore add a range that does not nest, since it is dropped at the
 * end.
 */
#include "ide/editing/selection_ranges.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/editing/text_scan.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::editing {

namespace selection_scan {

using Range = std::pair<std::size_t, std::size_t>;

bool word(char c) { return is_ident_byte(c) || c == '$' || c == '%' || c == '@'; }
bool sigil(char c) { return c == '$' || c == '%' || c == '@'; }

// The start of the character that ends at `end` (a UTF-8 lead byte).
std::size_t char_start_before(std::string_view t, std::size_t end) {
  // `end` must be above 0, or the subtraction wraps. Bytes of the form 10xxxxxx continue a
  // character and are stepped over.
  std::size_t s = end - 1;
  while (s > 0 && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80) --s;
  return s;
}

// `len` receives the character's length in bytes, at least 1, so callers that add it always
// advance.
bool white_at(std::string_view t, std::size_t at, std::size_t* len) {
  const auto decoded = base::decode_utf8(t, at);
  *len = decoded.len == 0 ? 1 : decoded.len;
  return base::is_unicode_white_space(decoded.cp);
}

// An odd run of backslashes before `q` escapes it; in an even run they escape each other. The `q >
// n` test stops the count at the start of the text.
bool escaped(std::string_view t, std::size_t q) {
  std::size_t n = 0;
  while (q > n && t[q - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

// The opening quote is looked for before `o` and the closing one from `o` on, neither beyond the
// line. The result holds the positions of the two quotes themselves.
std::optional<Range> quote_pair(std::string_view t, std::size_t o, char quote) {
  std::optional<std::size_t> open;
  for (std::size_t i = o; i > 0; --i) {
    const char c = t[i - 1];
    if (c == '\n') break;
    if (c == quote && !escaped(t, i - 1)) {
      open = i - 1;
      break;
    }
  }
  if (!open) return std::nullopt;
  for (std::size_t i = o; i < t.size(); ++i) {
    if (t[i] == '\n') break;
    if (t[i] == quote && !escaped(t, i)) return Range{*open, i};
  }
  return std::nullopt;
}

// Whether only white space (or a comment) follows `at` on its line.
bool rest_of_line_blank(std::string_view t, std::size_t at) {
  for (std::size_t i = at; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch == '\n' || ch == '#') return true;
    if (ch != ' ' && ch != '\t' && ch != '\r') return false;
  }
  return true;
}

// Whether the next word after `at` goes on with the statement a block
// ended (`else`, `elsif`, `continue`).
bool continues_block(std::string_view t, std::size_t at) {
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
  const std::string_view rest = t.substr(at);
  // The byte after the word is checked so that a call such as `elsewhere()` does not count as
  // `else`.
  for (const std::string_view w : {"else", "elsif", "continue"})
    if (rest.starts_with(w) && (rest.size() == w.size() || !is_ident_byte(rest[w.size()]))) return true;
  return false;
}

// Whether a statement reading `head` ends with its block's `}`.
bool starts_block_statement(std::string_view head) {
  if (head.starts_with("{")) return true;
  std::size_t n = 0;
  while (n < head.size() && is_ident_byte(head[n])) ++n;
  // The whole first word is compared, so `format` is not taken for `for`.
  const std::string_view w = head.substr(0, n);
  for (const std::string_view k : {"sub", "if", "unless", "while", "until", "for", "foreach", "package", "BEGIN", "END",
                                   "INIT", "CHECK", "UNITCHECK", "class", "method", "try", "else", "elsif"})
    if (w == k) return true;
  return false;
}

bool strictly_holds(const Range& outer, const Range& inner) {
  return outer.first <= inner.first && outer.second >= inner.second && outer != inner;
}



std::vector<std::pair<std::size_t, std::size_t>> selection_chain(std::string_view t, std::size_t o) {
  const std::size_t L = t.size();
  o = std::min(o, L);
  std::vector<Range> c;
  // Word: sigils only backwards.
  std::size_t ws = L == 0 ? 0 : std::min(o, L - 1);
  while (ws > 0 && word(t[ws - 1])) --ws;
  // Going forward a sigil ends the word, since it begins the next variable. In `$foo` offset 2
  // gives 0 to 4.
  std::size_t we = o;
  while (we < L && is_ident_byte(t[we])) ++we;
  const Range w{ws, we};
  c.push_back(w);
  // Quoted string on the line.
  if (o < L) {
    auto q = quote_pair(t, o, '"');
    if (!q) q = quote_pair(t, o, '\'');
    if (q) {
      // First the content without its quotes, then the string with them. The content is left out
      // when it equals the word, as in `"key"`.
      const Range inner{q->first + 1, q->second};
      if (strictly_holds(inner, w)) c.push_back(inner);
      c.push_back({q->first, q->second + 1});
    }
  }
  // A brace pair after a word or an arrow.
  if (o > 0) {
    // Walks back to the nearest `{` left unmatched; each `}` on the way cancels one `{` before it.
    int depth = 0;
    std::optional<std::size_t> b;
    for (std::size_t i = o; i > 0; --i) {
      const char ch = t[i - 1];
      if (ch == '}') ++depth;
      else if (ch == '{') {
        if (depth == 0) {
          b = i - 1;
          break;
        }
        --depth;
      }
    }
    if (b && *b > 0) {
      std::size_t k = *b;
      while (k > 0) {
        std::size_t len = 0;
        const std::size_t s = char_start_before(t, k);
        if (!white_at(t, s, &len)) break;
        k = s;
      }
      bool qualifies = false;
      if (k > 0) {
        const std::size_t s = char_start_before(t, k);
        // An identifier byte or `->` before the brace marks a subscript or named block, as in
        // `$h{` or `sub name {`. The `)` in `if ($x) {` does not qualify.
        qualifies = (k - s == 1 && is_ident_byte(t[s])) || (k >= 2 && t.substr(k - 2, 2) == "->");
      }
      if (qualifies && o < L) {
        std::optional<std::size_t> e;
        if (t[o] == '}') e = o;
        else {
          // The loop starts after `o`, so a `{` standing at `o` has to be counted here.
          int d = t[o] == '{' ? 1 : 0;
          for (std::size_t i = o + 1; i < L; ++i) {
            if (t[i] == '{') ++d;
            else if (t[i] == '}') {
              if (d == 0) {
                e = i;
                break;
              }
              --d;
            }
          }
        }
        if (e) {
          const Range inner{*b + 1, *e};
          if (strictly_holds(inner, w)) c.push_back(inner);
          c.push_back({*b, *e + 1});
          // Goes back over spaces, an arrow, the name and one sigil to take in what the braces
          // belong to. In `$ref->{key}` the brace is at 6, and `x` goes 4, 1, 0, which gives 0 to
          // 11.
          std::size_t x = *b;
          while (x > 0 && t[x - 1] == ' ') --x;
          if (x >= 2 && t.substr(x - 2, 2) == "->") x -= 2;
          while (x > 0 && is_ident_byte(t[x - 1])) --x;
          if (x > 0 && sigil(t[x - 1])) --x;
          c.push_back({x, *e + 1});
        }
      }
    }
  }
  // The line, trimmed and whole.
  const std::size_t ls = line_start_of(t, o), le = line_end_of(t, o);
  {
    const std::string_view line = t.substr(ls, le - ls);
    const std::string_view trimmed = base::trim(line, base::unicode_white_space);
    if (trimmed.empty()) c.push_back({ls, le});
    else {
      // The trimmed view points into the line, so the pointer difference is the number of bytes
      // cut at the front.
      const std::size_t ts = ls + static_cast<std::size_t>(trimmed.data() - line.data());
      c.push_back({ts, ts + trimmed.size()});
    }
    c.push_back({ls, le});
  }
  // The statement: it never leaves the block it starts in (a range that
  // ran from one sub into the next would hold neither). It starts after the
  // last `;` before the cursor at the cursor's depth, the `{` of the block
  // around it or a block statement's `}` ending its line; it ends with the
  // first `;` at that depth, the block's `}` or a block statement's `}`.
  {
    std::size_t s = 0;
    int d = 0;
    for (std::size_t i = o; i > 0; --i) {
      const char ch = t[i - 1];
      if (ch == '}') {
        // A `}` on the cursor's own line is counted as nesting instead, so that `$h{a} = 1` stays
        // one statement.
        if (d == 0 && i - 1 < line_start_of(t, o) && rest_of_line_blank(t, i)) {
          s = i;
          break;
        }
        ++d;
      } else if (ch == '{') {
        if (d == 0) {
          s = i;
          break;
        }
        --d;
      } else if (ch == ';' && d == 0) {
        s = i;
        break;
      }
    }
    // White space before the statement is skipped, but not past the cursor.
    while (s < o) {
      std::size_t len = 0;
      if (!white_at(t, s, &len)) break;
      s += len;
    }
    // This decides whether a `}` can end the statement: `if (...) {...}` stops there, while `my $x
    // = {...};` must run on to its `;`.
    const bool block_statement = starts_block_statement(t.substr(s));
    std::size_t e = L;
    d = 0;
    for (std::size_t i = o; i < L; ++i) {
      const char ch = t[i];
      if (ch == '{') {
        ++d;
      } else if (ch == '}') {
        if (d == 0) {
          e = i;
          break;
        }
        // An `else` on the next line carries the statement on, so the brace before it is not the
        // end.
        if (--d == 0 && block_statement && rest_of_line_blank(t, i + 1) && !continues_block(t, i + 1)) {
          e = i + 1;
          break;
        }
      } else if (ch == ';' && d == 0) {
        e = i + 1;
        break;
      }
    }
    while (e > s && e > o && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\n' || t[e - 1] == '\r')) --e;
    if (e > s) c.push_back({s, e});
  }
  // The block around the cursor: its unmatched braces.
  {
    std::optional<std::size_t> open;
    int d = 0;
    for (std::size_t i = o; i > 0; --i) {
      const char ch = t[i - 1];
      if (ch == '}') ++d;
      else if (ch == '{' && d-- == 0) {
        // The postfix decrement tests the old depth: 0 means this `{` encloses the cursor,
        // anything above only closes a nested pair.
        open = i - 1;
        break;
      }
    }
    if (open) {
      // The match above left the depth at -1, so it has to be reset before counting forwards.
      d = 0;
      for (std::size_t i = o; i < L; ++i) {
        const char ch = t[i];
        if (ch == '{') ++d;
        else if (ch == '}' && d-- == 0) {
          c.push_back({*open, i + 1});
          break;
        }
      }
    }
  }
  // The nearest sub declaration before the cursor.
  {
    // The match must end at or before the cursor, hence the start at `o - 4`; the guard keeps that
    // from wrapping for small offsets.
    const std::size_t s = o < 4 ? std::string_view::npos : t.rfind("sub ", o - 4);
    if (s == std::string_view::npos) c.push_back({0, L});
    else {
      std::size_t ns = s + 4;
      while (ns < L) {
        std::size_t len = 0;
        if (!white_at(t, ns, &len)) break;
        ns += len;
      }
      std::size_t ne = ns;
      while (ne < L && is_ident_byte(t[ne])) ++ne;
      std::optional<Range> sig;
      if (const std::size_t p = t.find('(', ne); p != std::string_view::npos) {
        int d = 0;
        for (std::size_t i = p; i < L; ++i) {
          if (t[i] == '(') ++d;
          else if (t[i] == ')' && --d == 0) {
            sig = Range{p, i + 1};
            break;
          }
        }
      }
      std::size_t body_end = L;
      int depth = 0;
      // A `}` before the first `{` is ignored. If the body is never closed, it runs to the end of
      // the text.
      bool opened = false;
      for (std::size_t i = s; i < L; ++i) {
        if (t[i] == '{') {
          ++depth;
          opened = true;
        } else if (t[i] == '}' && opened) {
          if (--depth == 0) {
            body_end = i + 1;
            break;
          }
        }
      }
      if (ns <= o && o <= ne) c.push_back({ns, ne});
      if (sig) {
        c.push_back({ns, sig->second});
        if (sig->first <= o && o <= sig->second) c.push_back(*sig);
      }
      c.push_back({s, body_end});
    }
  }
  // The whole text contains any offset, so the chain always has a last, largest element.
  c.push_back({0, L});

  const auto length = [](const Range& r) { return r.second > r.first ? r.second - r.first : 0; };
  // Ranges of equal length keep the order they were pushed in. Two different ones cannot hold each
  // other, so the earlier of them goes into the chain.
  std::stable_sort(c.begin(), c.end(), [&](const Range& a, const Range& b) { return length(a) < length(b); });
  c.erase(std::unique(c.begin(), c.end()), c.end());
  std::vector<Range> held;
  for (const auto& r : c)
    if (r.first <= o && o <= r.second) held.push_back(r);
  if (held.empty()) held.push_back({0, L});
  // Each range is compared with the last one kept. For offset 3 and ranges 2-4, 3-8 and 0-9, the
  // second does not hold the first and is dropped, leaving 2-4 and 0-9.
  std::vector<Range> chain{held.front()};
  for (std::size_t i = 1; i < held.size(); ++i)
    if (strictly_holds(held[i], chain.back())) chain.push_back(held[i]);
  return chain;
}

} // namespace selection_scan

std::vector<std::pair<std::size_t, std::size_t>> selection_chain(std::string_view t, std::size_t o) {
  return selection_scan::selection_chain(t, o);
}

} // namespace vandrel::ide::editing
