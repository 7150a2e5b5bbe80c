// The backslash escapes the tree's text dumps share.
#pragma once

#include <string_view>

namespace vandrel::parser {

// What a form escapes beyond a backslash, a double quote, a newline, a
// return and a tab.
struct ShortEscapes {
  bool nul = false;
  bool single_quote = false;
};

// The two-character escape of `cp` (`\n`, `\"`...); empty when the form
// has none for it.
constexpr std::string_view short_escape(char32_t cp, ShortEscapes also = {}) {
  switch (cp) {
  case '\\': return "\\\\";
  case '"': return "\\\"";
  case '\n': return "\\n";
  case '\r': return "\\r";
  case '\t': return "\\t";
  case '\0': return also.nul ? "\\0" : "";
  case '\'': return also.single_quote ? "\\'" : "";
  default: return {};
  }
}

} // namespace vandrel::parser
