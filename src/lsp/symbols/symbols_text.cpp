/*
 * Builds JSON arrays by appending to a single string, with no intermediate JSON tree. Both entry
 * points create a writer, add brackets and commas through its buffer, let it format the values,
 * then move the finished string into a JsonBox. Outline entries recurse into their children, while
 * folds are flat.
 */
#include "lsp/symbols/symbols_text.hpp"

#include "lsp/protocol/json_text.hpp"
#include "lsp/protocol/symbols_json.hpp"

#include <string>
#include <string_view>

namespace vandrel::lsp::symbols {

namespace {

// The text comes before the writer that appends to it.
struct TextBuffer {
  std::string text;
};

// Bases are initialised in the order listed, so `text` exists before JsonTextWriter receives it;
// as an ordinary member it would be constructed too late.
class TextWriter : private TextBuffer, public protocol::JsonTextWriter {
public:
  TextWriter() : JsonTextWriter(text) {}

  std::string& out() { return text; }

  // The keys of each shape, in byte order: children, detail, kind, name,
  // range, selectionRange.
  void symbol(const server::DocumentSymbol& s) {
    text += '{';
    // An optional key brings its own trailing comma, so "kind" can follow directly. A Structured
    // entry without children still writes "children":[]; a TextScan entry starts at "kind".
    if (s.shape == server::OutlineShape::Structured) {
      text += R"("children":[)";
      for (std::size_t i = 0; i < s.children.size(); ++i) {
        if (i) text += ',';
        symbol(s.children[i]);
      }
      text += "],";
    }
    if (s.shape != server::OutlineShape::TextScan) {
      member(R"("detail":)", s.detail);
      text += ',';
    }
    text += R"("kind":)";
    number(s.kind);
    member(R"(,"name":)", s.name);
    text += R"(,"range":)";
    range(s.range);
    text += R"(,"selectionRange":)";
    range(s.selection_range);
    text += '}';
  }
};

} // namespace

JsonBox document_symbols_text(const std::shared_ptr<const server::Outline>& outline) {
  TextWriter writer;
  std::string& out = writer.out();
  out += '[';
  if (outline) {
    // A size guess to limit regrowth: 10 entries reserve 2,624 bytes. Nested children are not
    // counted, and the string can still grow.
    out.reserve(64 + outline->entries.size() * 256);
    for (std::size_t i = 0; i < outline->entries.size(); ++i) {
      if (i) out += ',';
      writer.symbol(outline->entries[i]);
    }
  }
  out += ']';
  return JsonBox::from_text(std::move(out));
}

JsonBox folding_ranges_text(const std::vector<server::FoldingRange>& ranges) {
  TextWriter writer;
  std::string& out = writer.out();
  out.reserve(2 + ranges.size() * 48);
  out += '[';
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) out += ',';
    // {"endLine", "kind" unless plain, "startLine"}
    out += R"({"endLine":)";
    writer.number(ranges[i].end_line);
    // Null means a plain fold and drops the key. The kind is appended unescaped, so it must hold
    // no quotes or backslashes.
    if (const char* kind = protocol::fold_kind_text(ranges[i].kind)) {
      out += R"(,"kind":")";
      out += kind;
      out += '"';
    }
    out += R"(,"startLine":)";
    writer.number(ranges[i].start_line);
    out += '}';
  }
  out += ']';
  return JsonBox::from_text(std::move(out));
}

} // namespace vandrel::lsp::symbols
