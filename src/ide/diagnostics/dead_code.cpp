// Unused packages, subroutines, variables and constants of one document.
#include "ide/diagnostics/dead_code.hpp"

#include "base/common_ends.hpp"
#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <initializer_list>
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
  // Asked of every symbol of the document on every run (every `$self`): a
  // name whose first byte and length match no listed name's is turned away
  // at once.
  static constexpr std::array<std::uint32_t, 256> kLengths = [] {
    std::array<std::uint32_t, 256> lengths{};
    for (const std::string_view n : kNames) lengths[static_cast<unsigned char>(n.front())] |= 1U << n.size();
    return lengths;
  }();
  if (name.empty() || name.size() >= 32 ||
      !(kLengths[static_cast<unsigned char>(name.front())] & (1U << name.size())))
    return false;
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
// the last at or after its end. With a memo of an earlier text, only the
// bytes that changed are scanned (see `DeadCodeMemo`).
class WordSites {
public:
  // `names`: the candidates' names one after another, of which `words`
  // are the bare words in order.
  WordSites(std::string_view text, const std::vector<std::string_view>& words, std::string_view names,
            DeadCodeMemo* memo, const KnownText* known)
      : memo_(memo ? *memo : own_) {
    // Only a text that is this very one is kept by reference.
    if (known && (!known->text || known->text->data() != text.data() || known->text->size() != text.size()))
      known = nullptr;
    if (words.empty()) {
      memo_.valid = false;
      memo_.words.clear();
      memo_.names.clear();
      memo_.of_word.clear();
      return;
    }
    if (memo_.valid && memo_.of_word.size() == words.size() && memo_.names == names) {
      // The same words in the same order: the map holds each already and
      // no entry goes.
      for (DeadCodeMemo::Sites* s : memo_.of_word) s->in_window = false;
    } else {
      remember(words, names);
    }
    const bool shifted = memo_.valid && memo_.text && moved(text, known);
    if (!shifted) scan_all(text);
    memo_.valid = true;
    if (!memo) return;
    // Shared with the caller where it holds the text: neither a copy nor
    // an edit of one on every keystroke.
    if (known)
      memo_.text = known->text;
    else
      memo_.text = std::make_shared<const std::string>(text);
  }
  // Some occurrence of `word`, the `i`th of the words given, outside
  // [start, end).
  bool named_outside(std::size_t i, std::string_view word, std::size_t start, std::size_t end) const {
    const DeadCodeMemo::Sites* s = i < memo_.of_word.size() ? memo_.of_word[i] : nullptr;
    if (!s || !s->seen) return word.empty();
    return s->first < start || s->last >= end;
  }

private:
  // Makes the memo's words those given: a word new to it makes the whole
  // text be scanned.
  void remember(const std::vector<std::string_view>& words, std::string_view names) {
    std::size_t shortest = words.front().size();
    std::size_t longest = 0;
    const std::uint32_t run = ++memo_.run;
    memo_.of_word.clear();
    memo_.of_word.reserve(words.size());
    memo_.maybe.reset();
    for (const std::string_view word : words) {
      auto it = memo_.words.find(word);
      if (it == memo_.words.end()) {
        it = memo_.words.emplace(std::string(word), DeadCodeMemo::Sites{}).first;
        memo_.valid = false;
      }
      it->second.run = run;
      it->second.in_window = false;
      // Elements of the map stay where they are while others come and go.
      memo_.of_word.push_back(&it->second);
      shortest = std::min(shortest, word.size());
      longest = std::max(longest, word.size());
      memo_.maybe[fingerprint(word)] = true;
    }
    // Words no candidate has any more are forgotten: the memo never
    // outgrows the document's symbols.
    std::erase_if(memo_.words, [run](const auto& entry) { return entry.second.run != run; });
    memo_.shortest = shortest;
    memo_.longest = longest;
    memo_.names.assign(names);
  }

  template <class Visit>
  void scan(std::string_view text, std::size_t offset, Visit&& visit) {
    const std::size_t shortest = memo_.shortest;
    const std::size_t longest = memo_.longest;
    base::for_each_word(text, dead_code_word_byte, [&](std::string_view word, std::size_t at) {
      if (word.size() < shortest || word.size() > longest || !memo_.maybe[fingerprint(word)]) return;
      const auto it = memo_.words.find(word);
      if (it != memo_.words.end()) visit(it->second, at + offset);
    });
  }

  void scan_all(std::string_view text) {
    for (auto& [word, sites] : memo_.words) sites.seen = false;
    scan(text, 0, [](DeadCodeMemo::Sites& s, std::size_t at) {
      if (!s.seen) s.first = at;
      s.last = at;
      s.seen = true;
    });
  }

  // The sites of the memo's text moved to `text`: the bytes both share at
  // the start and at the end keep their words (at the end shifted by the
  // change in length), the bytes between are scanned. False when that
  // cannot tell a word's first or last occurrence (it lay in the bytes
  // that changed): the caller scans the whole text.
  bool moved(std::string_view text, const KnownText* known) {
    const std::string_view old = *memo_.text;
    const std::size_t shared = std::min(old.size(), text.size());
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    if (known && known->since == memo_.text.get() && known->prefix <= shared &&
        known->suffix <= shared - known->prefix) {
      prefix = known->prefix;
      suffix = known->suffix;
    } else {
      prefix = base::common_prefix(old, text, shared);
      suffix = base::common_suffix(old, text, shared - prefix);
    }
    // Widened to whole words: a word that touches the changed bytes is
    // another word now.
    while (prefix > 0 && dead_code_word_byte(text[prefix - 1])) --prefix;
    std::size_t end = text.size() - suffix;
    while (end < text.size() && dead_code_word_byte(text[end])) ++end;
    const std::size_t old_end = end - text.size() + old.size();
    scan(text.substr(prefix, end - prefix), prefix, [](DeadCodeMemo::Sites& s, std::size_t at) {
      if (!s.in_window) s.window_first = at;
      s.window_last = at;
      s.in_window = true;
    });
    for (auto& [word, s] : memo_.words) {
      if (!s.seen) {
        s.seen = s.in_window;
        s.first = s.window_first;
        s.last = s.window_last;
        continue;
      }
      // Before the change, or after it (then nothing came before it, and
      // the changed bytes may hold an earlier one).
      if (s.first >= prefix && s.first < old_end) return false;
      if (s.last >= prefix && s.last < old_end) return false;
      if (s.first >= old_end) s.first = s.in_window ? s.window_first : s.first - old.size() + text.size();
      if (s.last >= old_end) s.last = s.last - old.size() + text.size();
      else if (s.in_window) s.last = s.window_last;
    }
    return true;
  }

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
  DeadCodeMemo own_;
  DeadCodeMemo& memo_;
};

// The parts one after another, in a string allocated once: a module's
// thousand unused subs make two texts each on every run.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  // Sized once and filled by copies: an append per part checks and grows
  // the string each time.
  std::string out(size, '\0');
  char* at = out.data();
  for (const std::string_view part : parts) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  return out;
}

std::size_t clamp_to_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

// `to` made equal to `from`, each field copied only where it differs.
void assign_differing(Diagnostic& to, const Diagnostic& from) {
  to.range = from.range;
  to.severity = from.severity;
  if (to.code != from.code) to.code = from.code;
  if (to.message != from.message) to.message = from.message;
  if (to.related_information != from.related_information) to.related_information = from.related_information;
  if (to.tags != from.tags) to.tags = from.tags;
  if (to.suggestion != from.suggestion) to.suggestion = from.suggestion;
  if (to.related_codes != from.related_codes) to.related_codes = from.related_codes;
}

} // namespace

DiagnosticList detect_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                                const parser::Node* root, const NodeIndex* nodes, DeadCodeMemo* memo,
                                DiagnosticList* spare, const KnownText* known) {
  DiagnosticList out;
  append_dead_code(index, uri, text, root, nodes, memo, spare, known, out);
  return out;
}

void append_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                      const parser::Node* root, const NodeIndex* nodes, DeadCodeMemo* memo, DiagnosticList* spare,
                      const KnownText* known, DiagnosticList& out) {
  // This run's findings are those from here on.
  const std::size_t first = out.size();
  // Looked up by view: a symbol's bare name is not made a string to ask.
  std::unordered_set<std::string, semantic::TextHash, std::equal_to<>> exported;
  if (nodes)
    for (auto& name : exported_names(*nodes)) exported.insert(std::move(name));
  else if (root)
    for (auto& name : exported_names(*root)) exported.insert(std::move(name));
  // The checks that need no scan of the text first; then one scan for the
  // words of the symbols left.
  using Candidate = DeadCodeMemo::Candidate;
  // Asked before any answer they cover: an index that changes during the
  // run makes the next one ask again.
  const workspace::UsageChanges uses = memo ? index.usage_changes_since(memo->usage_generation) : workspace::UsageChanges{};
  const std::uint64_t usage_generation = uses.generation;
  std::vector<Candidate> candidates;
  // Sized as the last run's: a keystroke seldom adds a symbol.
  candidates.reserve(memo ? memo->of_word.size() : 0);
  // Every candidate's name, one after another: a module of thousands of
  // symbols makes one buffer, not a string each.
  std::string names;
  names.reserve(memo ? memo->names.size() : 0);
  // The symbols the index shows: all of them, or those an edit since the
  // last run made (the others are the last run's).
  std::vector<Candidate> shown;
  std::string shown_names;
  const bool since_known = memo && memo->index_known;
  // Read in place: of most symbols only a few bytes are needed, and a copy
  // of each would allocate its URI and qualified name.
  const auto show = [&](const workspace::SymbolInPlace& symbol, std::size_t number) {
    const std::uint8_t kind = symbol.kind();
    if (!dead_kind(kind)) return;
    // A generated accessor is the class's interface, called from outside
    // as often as not; its statement declares an attribute, not a sub.
    if (symbol.generated()) return;
    // The tests that spare a symbol by its name and place come once it is
    // known unused (see below): a candidate is decided by its own word and
    // range alone, so one more does not change another's decision.
    const std::string_view name = symbol.name();
    const std::string_view word = bare(name);
    const workspace::IndexRange range = symbol.range();
    // Each name after its length, so that the buffers of two runs are
    // equal only when their names are.
    const auto size = static_cast<std::uint32_t>(name.size());
    shown_names.append(reinterpret_cast<const char*>(&size), sizeof size);
    shown.push_back({shown_names.size(), size, static_cast<std::uint32_t>(word.data() - name.data()),
                     range.start.byte, range.end.byte, static_cast<std::uint32_t>(number), kind, 0});
    shown_names += name;
  };
  const auto since = index.visit_file_symbols_since(
      uri, since_known ? std::optional<std::uint64_t>(memo->index_hash) : std::nullopt, show);
  // All of a file's symbols name the one URI (the file's as indexed).
  bool same_uri = since && since->uri == uri;
  // The entry the candidates are of.
  std::uint64_t read_hash = since ? since->content_hash : 0;
  bool taken_over = false;
  if (same_uri && since->from_since && since_known) {
    // The last run's candidates before the edit's symbols and after them,
    // the shown ones between; each kept one's bytes moved as the index
    // moved its symbol's.
    const std::vector<Candidate>& old = memo->candidates;
    // The words of the names whose uses changed since the last run: a
    // candidate of another word keeps its answer.
    std::vector<std::string_view> changed_words;
    if (uses.names)
      for (const std::string& name : *uses.names) {
        // Its own word and the packages it is qualified by.
        std::string_view rest = name;
        while (!rest.empty() && (rest.front() == '$' || rest.front() == '@' || rest.front() == '%' || rest.front() == '&'))
          rest.remove_prefix(1);
        for (std::size_t cut = rest.find("::"); cut != std::string_view::npos; cut = rest.find("::")) {
          changed_words.push_back(rest.substr(0, cut));
          rest.remove_prefix(cut + 2);
        }
        changed_words.push_back(rest);
      }
    const bool uses_known = uses.names.has_value();
    const auto still_known = [&](std::string_view word) {
      return uses_known && std::find(changed_words.begin(), changed_words.end(), word) == changed_words.end();
    };
    std::size_t head = 0;
    while (head < old.size() && old[head].symbol < since->head) ++head;
    std::size_t tail = head;
    while (tail < old.size() && old[tail].symbol < since->old_tail) ++tail;
    const auto record_at = [&](std::size_t k) { return k < old.size() ? old[k].name_at - 4 : memo->names.size(); };
    const std::size_t head_bytes = record_at(head), tail_from = record_at(tail);
    names.append(memo->names, 0, head_bytes);
    names += shown_names;
    const std::size_t tail_to = names.size();
    names.append(memo->names, tail_from);
    taken_over = true;
    // Copied whole, then the kept ones moved in place.
    candidates.resize(head + shown.size() + (old.size() - tail));
    std::copy(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(head), candidates.begin());
    std::copy(shown.begin(), shown.end(), candidates.begin() + static_cast<std::ptrdiff_t>(head));
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(tail), old.end(),
              candidates.begin() + static_cast<std::ptrdiff_t>(head + shown.size()));
    const bool every_use_kept = uses_known && changed_words.empty();
    const std::size_t tail_at = head + shown.size();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      Candidate& c = candidates[k];
      if (k >= head && k < tail_at) {
        c.name_at += head_bytes;
        continue;
      }
      if (k >= tail_at) {
        c.name_at = c.name_at - tail_from + tail_to;
        c.symbol = static_cast<std::uint32_t>(c.symbol - since->old_tail + since->new_end);
      }
      if (c.raw_start >= since->old_end) {
        c.raw_start = static_cast<std::size_t>(static_cast<std::int64_t>(c.raw_start) + since->delta);
        c.raw_end = static_cast<std::size_t>(static_cast<std::int64_t>(c.raw_end) + since->delta);
      } else if (c.raw_end > since->prefix) {
        taken_over = false; // not where the index says an edit leaves a symbol
      }
      if (c.used != 0 && !every_use_kept &&
          !still_known(std::string_view(names).substr(c.name_at + c.word_at, c.name_size - c.word_at)))
        c.used = 0;
    }
  }
  if (!taken_over) {
    candidates.clear();
    names.clear();
    if (same_uri && since->from_since) {
      // Shown only the edit's symbols, where the last run's could not be
      // taken over: all of them are read again.
      shown.clear();
      shown_names.clear();
      const auto all = index.visit_file_symbols_since(uri, std::nullopt, show);
      same_uri = all && all->uri == uri;
      read_hash = all ? all->content_hash : 0;
    }
    if (same_uri) {
      candidates = std::move(shown);
      names = std::move(shown_names);
    }
  }
  // Views into the names, taken once the buffer no longer grows.
  const std::string_view all_names = names;
  const auto name_of = [&](const Candidate& c) { return all_names.substr(c.name_at, c.name_size); };
  // Each candidate's bytes in this text.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    const std::size_t start = clamp_to_boundary(text, c.raw_start);
    spans.emplace_back(start, std::max(start, clamp_to_boundary(text, c.raw_end)));
  }
  std::vector<std::string_view> words;
  words.reserve(candidates.size());
  for (const Candidate& c : candidates) words.push_back(name_of(c).substr(c.word_at));
  // Candidate `i` is the last run's candidate `i`, by name (asked before
  // the sites below make the memo this run's).
  const bool named_as_before = memo && memo->valid && memo->finding_of.size() == candidates.size() &&
                               memo->kind_of.size() == candidates.size() && memo->names == names;
  const WordSites sites(text, words, names, memo, known);
  // The unused ones first, so the list is made at its size.
  std::vector<std::size_t> unused;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    const auto [start, end] = spans[i];
    if (sites.named_outside(i, words[i], start, end)) continue;
    const std::string_view name = name_of(c);
    if (used_by_perl(name)) continue;
    if (!exported.empty() && (exported.contains(words[i]) || exported.contains(name))) continue;
    // The index may still hold an older text of this file: a symbol whose
    // name is not where the index puts it belongs to that text, not this one.
    if (text.substr(start, end - start).find(words[i]) == std::string_view::npos) continue;
    // Asked again only of a new candidate, or once the index's uses moved.
    if (c.used == 0) c.used = index.has_usages(name) ? 1 : 2;
    if (c.used == 1) continue;
    unused.push_back(i);
  }
  out.reserve(first + unused.size());
  // The spare records are the last run's whole list, its dead code last:
  // taken in order from where as many findings as this run's begin, each
  // mostly holds the very finding it is to hold again.
  std::size_t next_spare = spare ? spare->size() - std::min(spare->size(), unused.size()) : 0;
  // Per finding: the memo's record it was copied from, or none.
  std::vector<std::uint32_t> copied_from;
  if (named_as_before) copied_from.reserve(unused.size());
  for (const std::size_t i : unused) {
    const Candidate& c = candidates[i];
    const auto [start, end] = spans[i];
    const DeadKind kind = *dead_kind(c.kind);
    // Worded by its kind and name alone: the last run's finding of this
    // very name and kind, moved to this range, is the one made afresh.
    if (named_as_before && memo->finding_of[i] != DeadCodeMemo::kNoFinding &&
        dead_kind(memo->kind_of[i])->code == kind.code) {
      copied_from.push_back(memo->finding_of[i]);
      const Diagnostic& earlier = memo->findings[memo->finding_of[i]];
      if (spare && next_spare < spare->size()) {
        // Assigned into a spare record's strings and lists, which mostly
        // have the room already (or hold it already): no allocation, where
        // a copy made four.
        out.push_back(std::move((*spare)[next_spare++]));
        assign_differing(out.back(), earlier);
      } else {
        out.push_back(earlier);
      }
      out.back().range = {start, end};
      continue;
    }
    if (named_as_before) copied_from.push_back(DeadCodeMemo::kNoFinding);
    const std::string_view name = name_of(c);
    Diagnostic d = make_diagnostic({start, end}, DiagnosticSeverity::Hint, kind.code,
                                   joined({kind.label, ": '", name, "'"}),
                                   joined({"Remove unused ", kind.word, " '", name, "'"}));
    d.tags.push_back(DiagnosticTag::Unnecessary);
    out.push_back(std::move(d));
  }
  if (memo) {
    // Kept for the next run: a record of each finding, by candidate. The
    // records copied stay where they are and only new ones are added,
    // until the records outnumber twice the findings: then they are made
    // this run's, so they never outgrow the document's findings.
    std::vector<std::uint32_t> finding_of(candidates.size(), DeadCodeMemo::kNoFinding);
    if (named_as_before && memo->findings.size() <= 2 * unused.size() + 16) {
      for (std::size_t j = 0; j < unused.size(); ++j) {
        if (copied_from[j] != DeadCodeMemo::kNoFinding) {
          finding_of[unused[j]] = copied_from[j];
          continue;
        }
        finding_of[unused[j]] = static_cast<std::uint32_t>(memo->findings.size());
        memo->findings.push_back(out[first + j]);
      }
    } else {
      memo->findings.assign(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
      for (std::size_t j = 0; j < unused.size(); ++j) finding_of[unused[j]] = static_cast<std::uint32_t>(j);
    }
    memo->finding_of = std::move(finding_of);
    memo->kind_of.resize(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) memo->kind_of[i] = candidates[i].kind;
    memo->index_known = same_uri;
    memo->index_hash = read_hash;
    memo->usage_generation = usage_generation;
    memo->candidates = std::move(candidates);
  }
}

void fold_same_facts(DiagnosticList& list) {
  // The scope findings an unused-variable hint may repeat, the first of each
  // range: one lookup a hint, so a file of thousands of unused variables
  // folds in a single pass.
  // Codes compared as views, which turn a code of another length away
  // at once: the list holds the document's thousands of findings.
  const auto code_is = [](const Diagnostic& d, std::string_view code) {
    return d.code && std::string_view(*d.code) == code;
  };
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> scope;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (code_is(list[i], "PL102") || code_is(list[i], "PL108"))
      scope.try_emplace({list[i].range.start, list[i].range.end}, i);
  if (scope.empty()) return;
  std::vector<bool> folded(list.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!code_is(list[i], "dead-code-variable")) continue;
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
    any = true;
  }
  if (!any) return;
  // Closed up in place: the list is the document's thousands of findings.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!folded[i]) {
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

} // namespace vandrel::ide::diagnostics
