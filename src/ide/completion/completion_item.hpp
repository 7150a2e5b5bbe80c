// The record every completion source produces: a label, a kind and optional
// texts and edits in byte offsets of the document's UTF-8 text. Sources never
// build protocol JSON; the server turns items into their wire form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::ide::completion {

// The byte values are fixed: ranking orders equal sort keys by them.
enum class CompletionKind : std::uint8_t {
  Variable = 0,
  Function = 1,
  Keyword = 2,
  Module = 3,
  File = 4,
  Snippet = 5,
  Constant = 6,
  Key = 7,
  Constructor = 8,
};

struct CompletionItemLabelDetails {
  std::optional<std::string> detail{};      // right after the label, typically a signature
  std::optional<std::string> description{}; // further right, typically a module or origin

  bool operator==(const CompletionItemLabelDetails&) const = default;
};

// One further edit applied when the item is accepted (an automatic `use`).
struct AdditionalEdit {
  std::size_t start = 0;
  std::size_t end = 0; // exclusive
  std::string new_text{};

  bool operator==(const AdditionalEdit&) const = default;
};

struct CompletionItem {
  std::string label{}; // also the de-duplication key; empty items are dropped by ranking
  CompletionKind kind = CompletionKind::Variable;
  std::optional<std::string> detail{};
  std::optional<std::string> documentation{}; // markdown
  // A snippet only for `Snippet` items; plain text for every other kind.
  std::optional<std::string> insert_text{};
  std::optional<std::string> sort_text{}; // absent: the label is the sort key
  std::optional<std::string> filter_text{};
  // Carried, never written: commit characters on the wire come from the kind.
  std::optional<std::vector<std::string>> commit_characters{};
  std::optional<CompletionItemLabelDetails> label_details{};
  // Present: the item replaces [start, end) instead of inserting.
  std::optional<std::pair<std::size_t, std::size_t>> text_edit_range{};
  std::vector<AdditionalEdit> additional_edits{};
  // The URI of the file that declares a sub or method item; sent in the
  // item's "data" so that resolve can add its POD section.
  std::optional<std::string> declaring_uri{};

  bool operator==(const CompletionItem&) const = default;
};

using CompletionItems = std::vector<CompletionItem>;

} // namespace vandrel::ide::completion
