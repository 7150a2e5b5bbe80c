// Shared set-up of the navigation and references tests: a parsed document,
// cursor positions by (line, UTF-16 column) and compact location texts.
// Indexed workspaces come from support/workspace_fixture.hpp.
#pragma once

#include "base/line_index.hpp"
#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"
#include "parser/parse.hpp"
#include "support/workspace_fixture.hpp"

#include <string>
#include <vector>

namespace vandrel::ide::nav_test {

struct ParsedDoc {
  std::string uri;
  std::string text;
  parser::Node tree;

  ParsedDoc(std::string u, std::string t) : uri(std::move(u)), text(std::move(t)), tree(parser::parse(text).tree) {}
  std::size_t offset(std::uint32_t line, std::uint32_t character) const {
    return base::LineIndex(text).position_to_offset(line, character).value_or(text.size());
  }
};

// "uri@l:c-l:c", or "l:c-l:c" when the URI is `own`.
inline std::string describe(const base::WireLocation& l, const std::string& own) {
  std::string s = l.uri == own ? "" : l.uri + "@";
  s += std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character) + "-" +
       std::to_string(l.range.end.line) + ":" + std::to_string(l.range.end.character);
  return s;
}
inline std::vector<std::string> describe_all(const std::vector<base::WireLocation>& ls, const std::string& own) {
  std::vector<std::string> out;
  for (const auto& l : ls) out.push_back(describe(l, own));
  return out;
}

} // namespace vandrel::ide::nav_test
