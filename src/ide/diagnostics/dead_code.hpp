// Dead code: symbols of one indexed document that nothing in the workspace
// refers to. Not part of the provider: publishers append its records. Takes
// the index's locks only inside the index's own calls, never across this
// pass's work.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::parser {
class Node;
}
namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::diagnostics {

class NodeIndex;

// Where the words of one document's candidates occurred in the text of the
// last run, kept by the caller between runs over successive versions of the
// document (one per document, handed to one run at a time). The next run
// scans only the bytes that changed, widened to whole words, and moves what
// lies after them; it scans the whole text again when a candidate's word is
// new or the change took away a word's first or last occurrence. A run
// leaves it describing its own text and words.
struct DeadCodeMemo {
  struct Sites {
    bool seen = false;
    std::size_t first = 0;
    std::size_t last = 0;
    // Scratch of one run: asked for by it, and found in its changed bytes.
    std::uint32_t run = 0;
    bool in_window = false;
    std::size_t window_first = 0;
    std::size_t window_last = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
  };
  bool valid = false;
  // The last run's text, shared with whoever gave it (see `KnownText`) or
  // a copy of its own.
  std::shared_ptr<const std::string> text;
  std::uint32_t run = 0;
  std::unordered_map<std::string, Sites, Hash, std::equal_to<>> words;
  // The last run's candidates' names, each after its length, and the sites of
  // each one's word in that order: a run whose candidates are named the
  // same (an edit that added, removed or renamed no symbol) finds its
  // words' sites without a lookup each.
  std::string names;
  std::vector<Sites*> of_word;
  // Which words may name a candidate (see `WordSites`), and the lengths
  // of the shortest and longest.
  std::bitset<8191> maybe;
  std::size_t shortest = 0;
  std::size_t longest = 0;
  // The last run's findings, and which of them each candidate made (its
  // place among them, or `kNoFinding`): a run whose candidates are named
  // as the last run's copies the finding of a candidate of the same kind
  // and moves it to its range, rather than wording it again.
  static constexpr std::uint32_t kNoFinding = 0xffffffffU;
  DiagnosticList findings;
  std::vector<std::uint32_t> finding_of;
  std::vector<std::uint8_t> kind_of;
  // The last run's candidates as the index's entry of the text hashed
  // `index_hash` lists them (when `index_known`): the next run asks the
  // index for the symbols an edit since made and takes the others over.
  // Whether a name has a use is kept while the index's usage generation
  // stays `usage_generation`.
  struct Candidate {
    std::size_t name_at; // in `names`
    std::uint32_t name_size;
    std::uint32_t word_at; // of the bare name, within the name
    std::size_t raw_start; // the symbol's bytes as the index holds them
    std::size_t raw_end;
    std::uint32_t symbol; // its number among the file's symbols
    std::uint8_t kind;
    std::uint8_t used; // 0: not asked, 1: used, 2: not used
  };
  bool index_known = false;
  std::uint64_t index_hash = 0;
  std::uint64_t usage_generation = 0;
  std::vector<Candidate> candidates;
};

// The text a run reads as its caller holds it, and what the caller already
// knows of how it differs from an earlier text: the memo keeps the text by
// reference rather than copying it, and when that earlier text is the
// memo's own (by address, which the memo's reference keeps from being
// reused), takes the bytes both share from here rather than comparing
// the two texts.
struct KnownText {
  std::shared_ptr<const std::string> text; // equal to the text read
  const std::string* since = nullptr;      // null: no earlier text known
  std::size_t prefix = 0;                  // bytes both share at the start
  std::size_t suffix = 0;                  // and, apart from those, at the end
};

// `root` (may be null) is the document's tree: the names it exports are
// never dead. `nodes` (may be null): the tree's node index, read instead of
// walking the tree. `memo` (may be null): what the last run over an earlier
// text of this document found, updated for this one. `spare` (may be null):
// records no one reads any more (best the last run's list), taken from its
// end as the storage of the findings copied from the memo's (their values
// are overwritten; those taken are left moved from). `known` (may be null):
// `text` as the caller shares it (see `KnownText`).
DiagnosticList detect_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                                const parser::Node* root, const NodeIndex* nodes = nullptr,
                                DeadCodeMemo* memo = nullptr, DiagnosticList* spare = nullptr,
                                const KnownText* known = nullptr);
// The same findings appended to `out` (the document's other findings):
// moved there once rather than returned and moved again.
void append_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                      const parser::Node* root, const NodeIndex* nodes, DeadCodeMemo* memo, DiagnosticList* spare,
                      const KnownText* known, DiagnosticList& out);

// One finding per fact: an unused-variable hint on the very range of the
// provider's unused variable or parameter finding is folded into that one,
// which keeps the stronger severity, both tags and the hint's code among
// its related codes.
void fold_same_facts(DiagnosticList& list);

} // namespace vandrel::ide::diagnostics
