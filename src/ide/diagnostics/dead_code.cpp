// Unused packages, subroutines, variables and constants of one document.
#include "ide/diagnostics/dead_code.hpp"

#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <utility>
#include <unordered_map>
#include <unordered_set>

namespace vandrel::ide::diagnostics {

namespace {

using semantic::SymbolKind;

struct DeadKind {
  std::string_view code;
  std::string_view label;
  std::string_view word;
};

std::optional<DeadKind> dead_kind(std::uint8_t byte) {
  switch (byte) {
  case 0:
  case 1:
  case 2: return DeadKind{"dead-code-variable", "Unused variable", "variable"};
  case 3: return DeadKind{"dead-code-package", "Unused package", "package"};
  case 6: return DeadKind{"dead-code-subroutine", "Unused subroutine", "subroutine"};
  case 9: return DeadKind{"dead-code-constant", "Unused constant", "constant"};
  default: return std::nullopt;
  }
}

// Names perl itself uses: package variables of the module system and the
// subroutines perl or an object system calls by name.
bool used_by_perl(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "$VERSION", "@ISA",     "@EXPORT", "@EXPORT_OK", "%EXPORT_TAGS", "import",   "unimport", "DESTROY",
      "AUTOLOAD", "BUILD",    "BUILDARGS", "DEMOLISH", "CLONE",      "main",     "$AUTOLOAD", "@EXPORT_FAIL"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::string_view bare(std::string_view name) {
  while (!name.empty() && (name.front() == '$' || name.front() == '@' || name.front() == '%' || name.front() == '&'))
    name.remove_prefix(1);
  const std::size_t cut = name.rfind("::");
  return cut == std::string_view::npos ? name : name.substr(cut + 2);
}

// ASCII letters, digits and "_": what `isalnum` accepts in the C locale,
// without a call per byte of the text; one table load a byte, since every
// byte of the document is asked.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return table;
}();

bool dead_code_word_byte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

// Where the words of the candidate symbols occur in the text, found in one
// scan: the document may name a symbol outside its own declaration (a call
// through a string, an interpolation, a dispatch table) where the index does
// not see it. Only a word's first and last occurrence are kept: some
// occurrence lies outside a range exactly when the first lies before it or
// the last at or after its end.
class WordSites {
public:
  WordSites(std::string_view text, const std::vector<std::string_view>& words) {
    if (words.empty()) return;
    std::size_t shortest = words.front().size();
    std::size_t longest = 0;
    for (const std::string_view word : words) {
      bounds_.try_emplace(word);
      shortest = std::min(shortest, word.size());
      longest = std::max(longest, word.size());
      maybe_[fingerprint(word)] = true;
    }
    base::for_each_word(text, dead_code_word_byte, [&](std::string_view word, std::size_t at) {
      if (word.size() < shortest || word.size() > longest || !maybe_[fingerprint(word)]) return;
      const auto it = bounds_.find(word);
      if (it == bounds_.end()) return;
      Bounds& b = it->second;
      if (!b.seen) b.first = at;
      b.last = at;
      b.seen = true;
    });
  }
  // Some occurrence of `word` outside [start, end).
  bool named_outside(std::string_view word, std::size_t start, std::size_t end) const {
    const auto it = bounds_.find(word);
    if (it == bounds_.end() || !it->second.seen) return word.empty();
    return it->second.first < start || it->second.last >= end;
  }

private:
  // Most words of a text name no candidate: a fingerprint of a word's
  // length and a few of its bytes turns them away before they are hashed
  // whole (a word whose fingerprint is marked is still looked up).
  static std::size_t fingerprint(std::string_view word) {
    const auto byte = [&word](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(word[i])); };
    const std::size_t n = word.size();
    if (n == 0) return 0;
    return (n * 977 + byte(0) * 131 + byte(n / 2) * 37 + byte(n - 1) * 7 + byte(n > 1 ? n - 2 : 0)) % kFingerprints;
  }
  static constexpr std::size_t kFingerprints = 8191;
  std::bitset<kFingerprints> maybe_;
  struct Bounds {
    bool seen = false;
    std::size_t first = 0;
    std::size_t last = 0;
  };
  std::unordered_map<std::string_view, Bounds> bounds_;
};

std::size_t clamp_to_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

} // namespace

DiagnosticList detect_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                                const parser::Node* root, const NodeIndex* nodes) {
  DiagnosticList out;
  // Looked up by view: a symbol's bare name is not made a string to ask.
  std::unordered_set<std::string, semantic::TextHash, std::equal_to<>> exported;
  if (nodes)
    for (auto& name : exported_names(*nodes)) exported.insert(std::move(name));
  else if (root)
    for (auto& name : exported_names(*root)) exported.insert(std::move(name));
  // The checks that need no scan of the text first; then one scan for the
  // words of the symbols left.
  struct Candidate {
    std::string name;
    DeadKind kind;
    std::size_t start;
    std::size_t end;
  };
  std::vector<Candidate> candidates;
  // Read in place: of most symbols only a few bytes are needed, and a copy
  // of each would allocate its URI and qualified name.
  index.visit_file_symbols(uri, [&](const workspace::SymbolInPlace& symbol) {
    // A generated accessor is the class's interface, called from outside
    // as often as not; its statement declares an attribute, not a sub.
    if (symbol.uri() != uri || symbol.generated()) return;
    const auto kind = dead_kind(symbol.kind());
    const std::string_view name = symbol.name();
    if (!kind || used_by_perl(name)) return;
    const std::string_view word = bare(name);
    if (exported.contains(word) || exported.contains(name)) return;
    const workspace::IndexRange range = symbol.range();
    const std::size_t start = clamp_to_boundary(text, range.start.byte);
    const std::size_t end = std::max(start, clamp_to_boundary(text, range.end.byte));
    // The index may still hold an older text of this file: a symbol whose
    // name is not where the index puts it belongs to that text, not this one.
    if (text.substr(start, end - start).find(word) == std::string_view::npos) return;
    candidates.push_back({std::string(name), *kind, start, end});
  });
  // Views into the candidates' names, taken once the list no longer grows.
  std::vector<std::string_view> words;
  words.reserve(candidates.size());
  for (const Candidate& c : candidates) words.push_back(bare(c.name));
  const WordSites sites(text, words);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (sites.named_outside(words[i], c.start, c.end)) continue;
    if (index.has_usages(c.name)) continue;
    Diagnostic d = make_diagnostic({c.start, c.end}, DiagnosticSeverity::Hint, c.kind.code,
                                   std::string(c.kind.label) + ": '" + c.name + "'",
                                   "Remove unused " + std::string(c.kind.word) + " '" + c.name + "'");
    d.tags.push_back(DiagnosticTag::Unnecessary);
    out.push_back(std::move(d));
  }
  return out;
}

void fold_same_facts(DiagnosticList& list) {
  // The scope findings an unused-variable hint may repeat, the first of each
  // range: one lookup a hint, so a file of thousands of unused variables
  // folds in a single pass.
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> scope;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].code && (*list[i].code == "PL102" || *list[i].code == "PL108"))
      scope.try_emplace({list[i].range.start, list[i].range.end}, i);
  if (scope.empty()) return;
  std::vector<bool> folded(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].code != "dead-code-variable") continue;
    const auto same = scope.find({list[i].range.start, list[i].range.end});
    if (same == scope.end()) continue;
    Diagnostic& kept = list[same->second];
    Diagnostic& other = list[i];
    // The stronger severity is the smaller number.
    kept.severity = std::min(kept.severity, other.severity);
    kept.related_codes.push_back(*other.code);
    for (const auto tag : other.tags)
      if (std::find(kept.tags.begin(), kept.tags.end(), tag) == kept.tags.end()) kept.tags.push_back(tag);
    folded[i] = true;
  }
  DiagnosticList out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!folded[i]) out.push_back(std::move(list[i]));
  list = std::move(out);
}

} // namespace vandrel::ide::diagnostics
