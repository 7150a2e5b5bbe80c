// Unicode-aware trimming for POD titles, item texts, bodies and link parts.
#include "perl/pod/pod_text.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::perl {

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, start);
    if (!lexer::is_unicode_whitespace(c.cp)) break;
    start += c.len;
  }
  std::size_t end = text.size();
  while (end > start) {
    const std::size_t prev = base::utf8_prev(text, end);
    const base::Utf8Char c = base::decode_utf8(text, prev);
    // A malformed tail decodes one byte at a time; it is never white space.
    if (prev + c.len != end || !lexer::is_unicode_whitespace(c.cp)) break;
    end = prev;
  }
  return text.substr(start, end - start);
}

} // namespace vandrel::perl
