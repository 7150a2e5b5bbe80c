#include "lsp/symbols/symbols_text.hpp"

#include "lsp/protocol/symbols_json.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vandrel::lsp::symbols {

namespace {

class TextWriter {
public:
  std::string& out() { return out_; }

  void string(std::string_view value) {
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
        // Escapes and bytes that are not UTF-8 as the library writes them.
        out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
      }
    }
    out_ += '"';
    out_ += value;
    out_ += '"';
  }

  void number(std::uint32_t value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
  }

  // {"end":{"character":c,"line":l},"start":{...}}
  void range(const base::WireRange& r) {
    out_ += R"({"end":{"character":)";
    number(r.end.character);
    out_ += R"(,"line":)";
    number(r.end.line);
    out_ += R"(},"start":{"character":)";
    number(r.start.character);
    out_ += R"(,"line":)";
    number(r.start.line);
    out_ += "}}";
  }

  // The keys of each shape, in byte order: children, detail, kind, name,
  // range, selectionRange.
  void symbol(const server::DocumentSymbol& s) {
    out_ += '{';
    if (s.shape == server::OutlineShape::Structured) {
      out_ += R"("children":[)";
      for (std::size_t i = 0; i < s.children.size(); ++i) {
        if (i) out_ += ',';
        symbol(s.children[i]);
      }
      out_ += "],";
    }
    if (s.shape != server::OutlineShape::TextScan) {
      out_ += R"("detail":)";
      string(s.detail);
      out_ += ',';
    }
    out_ += R"("kind":)";
    number(s.kind);
    out_ += R"(,"name":)";
    string(s.name);
    out_ += R"(,"range":)";
    range(s.range);
    out_ += R"(,"selectionRange":)";
    range(s.selection_range);
    out_ += '}';
  }

private:
  std::string out_;
};

} // namespace

JsonBox document_symbols_text(const std::shared_ptr<const server::Outline>& outline) {
  TextWriter writer;
  std::string& out = writer.out();
  out += '[';
  if (outline) {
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
