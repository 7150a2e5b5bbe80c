/*
 * Writes the params of a diagnostics notification as JSON text by appending to one growing string.
 * Finished records go through the local writer; provider findings are assembled from text kept per
 * code plus their own message, range and tags. Each item calls `separate` first, so the array,
 * opened in the constructor, stays well formed until `finish` closes it and adds the uri and
 * version. For a finding, the offsets of the text before and after its range are noted, so that a
 * later publication can reuse that text.
 */
#include "lsp/diagnostics/publication_text.hpp"

#include "lsp/protocol/json_text.hpp"
#include "server/features/diagnostics.hpp"

namespace vandrel::lsp {

namespace {

// Key order is fixed by the order of the calls, and each literal carries its own punctuation, so
// moving a member means moving its comma or brace too.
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
    // Code and data put their comma after themselves because message always follows them; the
    // optional members after message start with theirs. This keeps the commas right whichever
    // members are absent.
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

PublicationText::PublicationText(std::size_t expected_items) {
  // A dead-code hint with its data is about 300 bytes.
  out_.reserve(64 + expected_items * 320);
  out_ += R"({"diagnostics":[)";
}

// Must run once before each item. The first call only clears the flag, the later ones write the
// comma.
void PublicationText::separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

// Leaves `last_` alone, so `last_finding` still describes the latest finding, not this record.
void PublicationText::item(const protocol::LspDiagnostic& d) {
  separate();
  Writer(out_).diagnostic(d);
}

const PublicationText::CodeParts& PublicationText::parts_of(const std::string& code) {
  // `last_parts_` is tested first because `last_code_` is null until the first lookup.
  if (last_parts_ && *last_code_ == code) return *last_parts_;
  auto found = parts_.find(code);
  if (found == parts_.end()) found = parts_.emplace(code, make_parts(code)).first;
  // Keys and values of the map stay where they are as it grows.
  last_code_ = &found->first;
  last_parts_ = &found->second;
  return found->second;
}

// The head stops right after the data's tags key, since tags differ between findings of one code;
// `finding` must write the array and close the data object.
PublicationText::CodeParts PublicationText::make_parts(const std::string& code) {
  CodeParts parts;
  Writer writer(parts.head);
  writer.member(R"({"code":)", code);
  writer.member(R"(,"data":{"category":)", protocol::diagnostic_category(code, true));
  writer.member(R"(,"code":)", code);
  parts.head += protocol::is_fixable_diagnostic(code, true) ? R"(,"fixable":true)" : R"(,"fixable":false)";
  parts.head += R"(,"tags":)";
  Writer(parts.source).member(R"(,"source":)", protocol::pull_source(code));
  return parts;
}

void PublicationText::finding(const ide::diagnostics::Diagnostic& d, const protocol::Range& range,
                              const std::vector<protocol::Range>& related, std::string_view uri) {
  namespace dx = ide::diagnostics;
  separate();
  // Taken after `separate`, so the pieces never include the comma between items.
  last_.head_at = out_.size();
  Writer writer(out_);
  const CodeParts* parts = d.code ? &parts_of(*d.code) : nullptr;
  if (parts) {
    // The data's tags close it; then the message follows as in a record.
    out_ += parts->head;
    // Written even with no tags, giving `"tags":[]` in the data, while the protocol's own tags
    // member further down is left out when empty.
    out_ += '[';
    for (std::size_t i = 0; i < d.tags.size(); ++i) {
      if (i) out_ += ',';
      out_ += d.tags[i] == dx::DiagnosticTag::Unnecessary ? R"("Unnecessary")" : R"("Deprecated")";
    }
    writer.member(R"(]},"message":)", d.message);
  } else {
    writer.member(R"({"message":)", d.message);
  }
  out_ += R"(,"range":)";
  // The head ends with the range key and its colon, so any range can be written after it.
  last_.head_size = out_.size() - last_.head_at;
  writer.range(range);
  last_.tail_at = out_.size();
  if (!d.related_information.empty()) {
    out_ += R"(,"relatedInformation":[)";
    for (std::size_t i = 0; i < d.related_information.size(); ++i) {
      if (i) out_ += ',';
      out_ += R"({"location":{"range":)";
      // `related` is indexed without a check and must hold at least as many ranges as the finding
      // has related entries.
      writer.range(related[i]);
      writer.member(R"(,"uri":)", uri);
      writer.member(R"(},"message":)", d.related_information[i].message);
      out_ += '}';
    }
    out_ += ']';
  }
  out_ += R"(,"severity":)";
  writer.number(static_cast<int>(d.severity));
  out_ += parts ? std::string_view(parts->source) : std::string_view(R"(,"source":"vandrel")");
  if (!d.tags.empty()) {
    out_ += R"(,"tags":[)";
    for (std::size_t i = 0; i < d.tags.size(); ++i) {
      if (i) out_ += ',';
      // The protocol's numbers for the same tags: 1 is unnecessary, 2 is deprecated.
      out_ += d.tags[i] == dx::DiagnosticTag::Unnecessary ? '1' : '2';
    }
    out_ += ']';
  }
  out_ += '}';
  last_.tail_size = out_.size() - last_.tail_at;
}

// Both views must point into another text than this one, because appending may move this one's
// buffer.
void PublicationText::finding_again(std::string_view head, const protocol::Range& range, std::string_view tail) {
  separate();
  last_.head_at = out_.size();
  last_.head_size = head.size();
  out_ += head;
  Writer(out_).range(range);
  last_.tail_at = out_.size();
  last_.tail_size = tail.size();
  out_ += tail;
}

void PublicationText::finding_copied(std::string_view earlier, const Pieces& pieces) {
  separate();
  const std::size_t at = out_.size();
  // Head, range and tail lie side by side, so one append takes all three. With head_at 100,
  // tail_at 240 and tail_size 40, it copies 180 bytes from 100.
  out_.append(earlier.substr(pieces.head_at, pieces.tail_at + pieces.tail_size - pieces.head_at));
  last_.head_at = at;
  last_.head_size = pieces.head_size;
  // Offsets are shifted to the new start: if the copy begins at 500, a tail 140 bytes into the
  // item lands at 640.
  last_.tail_at = at + (pieces.tail_at - pieces.head_at);
  last_.tail_size = pieces.tail_size;
}

// Moves the text out, so the object is spent afterwards; views from `text()` should not be used
// past this call.
std::string PublicationText::finish(std::string_view uri, std::int32_t version) && {
  Writer writer(out_);
  writer.raw(R"(],"uri":)");
  writer.string(uri);
  writer.raw(R"(,"version":)");
  writer.number(version);
  writer.raw("}");
  return std::move(out_);
}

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
