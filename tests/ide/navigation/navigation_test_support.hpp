// Shared set-up of the navigation and references tests: a parsed document,
// cursor positions by (line, UTF-16 column) and compact location texts.
#pragma once

#include "base/line_index.hpp"
#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"
#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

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

// One file, `file:///w/lib/Foo.pm`, both indexed and parsed, with services
// that read that index.
struct IndexedFoo {
  workspace::WorkspaceIndex index;
  ParsedDoc doc;
  navigation::NavigationServices services;

  explicit IndexedFoo(const std::string& text) : doc("file:///w/lib/Foo.pm", text) {
    indexed = index.index_file_with_generation(doc.uri, text, 1).has_value();
    services.index = &index;
  }
  IndexedFoo(const IndexedFoo&) = delete; // the services point into this index
  IndexedFoo& operator=(const IndexedFoo&) = delete;
  bool indexed = false;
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
