// Unused packages, subroutines, variables and constants of one document.
#include "ide/diagnostics/dead_code.hpp"

#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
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

bool dead_code_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where each word (a run of letters, digits and "_") occurs in the text,
// built once per run: the document may name a symbol outside its own
// declaration (a call through a string, an interpolation, a dispatch table)
// where the index does not see it.
class WordSites {
public:
  explicit WordSites(std::string_view text) {
    base::for_each_word(text, dead_code_word_byte,
                        [this](std::string_view word, std::size_t at) { sites_[word].push_back(at); });
  }
  // Some occurrence of `word` outside [start, end).
  bool named_outside(std::string_view word, std::size_t start, std::size_t end) const {
    auto it = sites_.find(word);
    if (it == sites_.end()) return word.empty();
    const auto& list = it->second; // ascending
    const auto first_inside = std::lower_bound(list.begin(), list.end(), start);
    const auto first_after = std::lower_bound(list.begin(), list.end(), end);
    return first_inside != list.begin() || first_after != list.end();
  }

private:
  std::unordered_map<std::string_view, std::vector<std::size_t>> sites_;
};

std::size_t clamp_to_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

} // namespace

DiagnosticList detect_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                                const parser::Node* root) {
  DiagnosticList out;
  std::unordered_set<std::string> exported;
  if (root)
    for (auto& name : exported_names(*root)) exported.insert(std::move(name));
  const WordSites words(text);
  for (const auto& symbol : index.file_symbols(uri)) {
    // A generated accessor is the class's interface, called from outside
    // as often as not; its statement declares an attribute, not a sub.
    if (symbol.uri != uri || symbol.generated) continue;
    const auto kind = dead_kind(symbol.kind);
    if (!kind || used_by_perl(symbol.name)) continue;
    const std::string_view word = bare(symbol.name);
    if (exported.contains(std::string(word)) || exported.contains(symbol.name)) continue;
    const std::size_t start = clamp_to_boundary(text, symbol.range.start.byte);
    const std::size_t end = std::max(start, clamp_to_boundary(text, symbol.range.end.byte));
    // The index may still hold an older text of this file: a symbol whose
    // name is not where the index puts it belongs to that text, not this one.
    if (text.substr(start, end - start).find(word) == std::string_view::npos) continue;
    if (words.named_outside(word, start, end)) continue;
    if (index.count_usages(symbol.name) > 0) continue;
    Diagnostic d = make_diagnostic({start, end}, DiagnosticSeverity::Hint, kind->code,
                                   std::string(kind->label) + ": '" + symbol.name + "'",
                                   "Remove unused " + std::string(kind->word) + " '" + symbol.name + "'");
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
