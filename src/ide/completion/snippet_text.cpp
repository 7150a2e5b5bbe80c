/*
 * Turns snippet syntax into plain text in one recursive scan: the public function starts at depth
 * 0, and each "${n:text}" calls the reducer again on the same string and shared index, so the
 * outer level resumes just past the inner closing brace.
 */
#include "ide/completion/snippet_text.hpp"

namespace vandrel::ide::completion {

namespace {

bool sn_digit(char c) { return c >= '0' && c <= '9'; }

// Reduces s[i..] until an unescaped "}" at this level (when `nested`) or the
// end; `i` ends just past that "}".
std::string sn_reduce(std::string_view s, std::size_t& i, bool nested, int depth) {
  std::string out;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '$' || s[i + 1] == '}' || s[i + 1] == '\\')) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    if (nested && c == '}') {
      ++i;
      return out;
    }
    if (c == '$' && i + 1 < s.size()) {
      if (sn_digit(s[i + 1])) {
        i += 1;
        while (i < s.size() && sn_digit(s[i])) ++i;
        continue;
      }
      if (s[i + 1] == '{') {
        std::size_t j = i + 2;
        while (j < s.size() && sn_digit(s[j])) ++j;
        if (j > i + 2 && j < s.size() && s[j] == '}') {
          i = j + 1;
          continue;
        }
        // At depth 16 a further placeholder is no longer entered and its "$" is copied as written,
        // which bounds the recursion.
        if (j > i + 2 && j < s.size() && s[j] == ':' && depth < 16) {
          i = j + 1;
          out += sn_reduce(s, i, true, depth + 1);
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  // An unclosed placeholder also ends here, keeping the text gathered so far.
  return out;
}

} // namespace

std::string reduce_snippet_to_plain_text(std::string_view snippet) {
  std::size_t i = 0;
  return sn_reduce(snippet, i, false, 0);
}

} // namespace vandrel::ide::completion
