#include "lsp/diagnostics/publication_text.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

namespace {

class Writer {
public:
  explicit Writer(std::string& out) : out_(out) {}

  void raw(std::string_view text) { out_ += text; }

  void string(std::string_view value) {
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
        // Escapes, and bytes that are not UTF-8, as the library writes them.
        out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
      }
    }
    out_ += '"';
    out_ += value;
    out_ += '"';
  }

  template <class Integer> void number(Integer value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
  }

  void strings(const std::vector<std::string>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ',';
      string(values[i]);
    }
    out_ += ']';
  }

  void numbers(const std::vector<int>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ',';
      number(values[i]);
    }
    out_ += ']';
  }

  // {"end":{"character":c,"line":l},"start":{...}}
  void range(const protocol::Range& r) {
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

  // Keys in byte order: category, code, explanation, fixable, messageMarkup,
  // relatedCodes, suppressionKey, tags.
  void data(const protocol::DiagnosticData& d) {
    out_ += R"({"category":)";
    string(d.category);
    out_ += R"(,"code":)";
    string(d.code);
    if (d.explanation) {
      out_ += R"(,"explanation":)";
      string(*d.explanation);
    }
    out_ += d.fixable ? R"(,"fixable":true)" : R"(,"fixable":false)";
    if (d.message_markup) {
      out_ += R"(,"messageMarkup":{"kind":"markdown","value":)";
      string(*d.message_markup);
      out_ += '}';
    }
    if (!d.related_codes.empty()) {
      out_ += R"(,"relatedCodes":)";
      strings(d.related_codes);
    }
    if (d.suppression_key) {
      out_ += R"(,"suppressionKey":)";
      string(*d.suppression_key);
    }
    out_ += R"(,"tags":)";
    strings(d.tags);
    out_ += '}';
  }

  // Keys in byte order: code, data, message, range, relatedInformation,
  // severity, source, tags; absent members left out.
  void diagnostic(const protocol::LspDiagnostic& d) {
    out_ += '{';
    if (d.code) {
      out_ += R"("code":)";
      string(*d.code);
      out_ += ',';
    }
    if (d.data) {
      out_ += R"("data":)";
      data(*d.data);
      out_ += ',';
    }
    out_ += R"("message":)";
    string(d.message);
    out_ += R"(,"range":)";
    range(d.range);
    if (d.related_information) {
      out_ += R"(,"relatedInformation":[)";
      for (std::size_t i = 0; i < d.related_information->size(); ++i) {
        const auto& r = (*d.related_information)[i];
        if (i) out_ += ',';
        out_ += R"({"location":{"range":)";
        range(r.range);
        out_ += R"(,"uri":)";
        string(r.uri);
        out_ += R"(},"message":)";
        string(r.message);
        out_ += '}';
      }
      out_ += ']';
    }
    if (d.severity) {
      out_ += R"(,"severity":)";
      number(*d.severity);
    }
    if (d.source) {
      out_ += R"(,"source":)";
      string(*d.source);
    }
    if (d.tags) {
      out_ += R"(,"tags":)";
      numbers(*d.tags);
    }
    out_ += '}';
  }

private:
  std::string& out_;
};

} // namespace

std::string publication_params_text(std::string_view uri, std::int32_t version,
                                    const std::vector<protocol::LspDiagnostic>& items) {
  std::string out;
  // A dead-code hint with its data is about 300 bytes.
  out.reserve(64 + uri.size() + items.size() * 320);
  Writer writer(out);
  writer.raw(R"({"diagnostics":[)");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) writer.raw(",");
    writer.diagnostic(items[i]);
  }
  writer.raw(R"(],"uri":)");
  writer.string(uri);
  writer.raw(R"(,"version":)");
  writer.number(version);
  writer.raw("}");
  return out;
}

} // namespace vandrel::lsp
