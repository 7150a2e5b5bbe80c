#include "lsp/diagnostics/publication_text.hpp"

#include "lsp/protocol/json_text.hpp"

namespace vandrel::lsp {

namespace {

class Writer : public protocol::JsonTextWriter {
public:
  explicit Writer(std::string& out) : JsonTextWriter(out), out_(out) {}

  // Keys in byte order: category, code, explanation, fixable, messageMarkup,
  // relatedCodes, suppressionKey, tags.
  void data(const protocol::DiagnosticData& d) {
    member(R"({"category":)", d.category);
    member(R"(,"code":)", d.code);
    optional_member(R"(,"explanation":)", d.explanation);
    out_ += d.fixable ? R"(,"fixable":true)" : R"(,"fixable":false)";
    if (d.message_markup) {
      member(R"(,"messageMarkup":{"kind":"markdown","value":)", *d.message_markup);
      out_ += '}';
    }
    if (!d.related_codes.empty()) {
      out_ += R"(,"relatedCodes":)";
      strings(d.related_codes);
    }
    optional_member(R"(,"suppressionKey":)", d.suppression_key);
    out_ += R"(,"tags":)";
    strings(d.tags);
    out_ += '}';
  }

  // Keys in byte order: code, data, message, range, relatedInformation,
  // severity, source, tags; absent members left out.
  void diagnostic(const protocol::LspDiagnostic& d) {
    out_ += '{';
    if (d.code) {
      member(R"("code":)", *d.code);
      out_ += ',';
    }
    if (d.data) {
      out_ += R"("data":)";
      data(*d.data);
      out_ += ',';
    }
    member(R"("message":)", d.message);
    out_ += R"(,"range":)";
    range(d.range);
    if (d.related_information) {
      out_ += R"(,"relatedInformation":[)";
      for (std::size_t i = 0; i < d.related_information->size(); ++i) {
        const auto& r = (*d.related_information)[i];
        if (i) out_ += ',';
        out_ += R"({"location":{"range":)";
        range(r.range);
        member(R"(,"uri":)", r.uri);
        member(R"(},"message":)", r.message);
        out_ += '}';
      }
      out_ += ']';
    }
    if (d.severity) {
      out_ += R"(,"severity":)";
      number(*d.severity);
    }
    optional_member(R"(,"source":)", d.source);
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
