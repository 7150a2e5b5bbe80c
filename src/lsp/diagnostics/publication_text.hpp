// A publication's params written straight to compact JSON text, byte for
// byte what building the JSON value (`protocol::to_json` of each item) and
// dumping it would write: keys in byte order, strings escaped as the JSON
// library escapes them. A large file's set is thousands of items; building a
// tree of them only to write it out again cost more than computing them.
// Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/protocol/pull_diagnostics.hpp"

namespace vandrel::ide::diagnostics {
struct Diagnostic;
}

namespace vandrel::lsp {

// {"diagnostics":[...],"uri":...,"version":...} of a pushed full set (plain
// messages, no markup).
std::string publication_params_text(std::string_view uri, std::int32_t version,
                                    const std::vector<protocol::LspDiagnostic>& items);

// The same text written item by item: records as they are, and the
// provider's findings straight from their diagnostics, as `pull_records`
// makes them in the document pull's own style without markup, with no
// record (and its copies of code, source, category and message) made for
// each. What a code writes before the message is made once per code.
class PublicationText {
public:
  explicit PublicationText(std::size_t expected_items);

  void item(const protocol::LspDiagnostic& d);
  // `range` is the finding's, placed; `related` one placed range for each
  // of its related information, in order, which names `uri`.
  void finding(const ide::diagnostics::Diagnostic& d, const protocol::Range& range,
               const std::vector<protocol::Range>& related, std::string_view uri);

  // Where the text of the finding written last lies in `text()`: what
  // comes before its range and what comes after it.
  struct Pieces {
    std::size_t head_at = 0;
    std::size_t head_size = 0;
    std::size_t tail_at = 0;
    std::size_t tail_size = 0;
  };
  const Pieces& last_finding() const { return last_; }
  // A finding written again from the pieces an earlier text holds for one
  // that read the same, with its range (which may have moved) written anew.
  void finding_again(std::string_view head, const protocol::Range& range, std::string_view tail);
  // A finding written again whole, range and all, from an earlier text's
  // `pieces` of one that read the same at the same place.
  void finding_copied(std::string_view earlier, const Pieces& pieces);

  std::string_view text() const { return out_; }

  std::string finish(std::string_view uri, std::int32_t version) &&;

private:
  void separate();
  struct CodeParts {
    std::string head;   // {"code":..,"data":{"category":..,"code":..,"fixable":..,"tags":
    std::string source; // ,"source":.. written out
  };
  const CodeParts& parts_of(const std::string& code);
  static CodeParts make_parts(const std::string& code);

  std::string out_;
  bool first_ = true;
  Pieces last_;
  std::unordered_map<std::string, CodeParts> parts_;
  // The code asked for last and its parts: a large set is mostly runs of
  // one code (a module's unused subs), each asked without a hash.
  const std::string* last_code_ = nullptr;
  const CodeParts* last_parts_ = nullptr;
};

} // namespace vandrel::lsp
