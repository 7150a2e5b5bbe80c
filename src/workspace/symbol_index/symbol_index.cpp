// The symbol index: trie, token map, per-document name lists and counts.
#include "workspace/symbol_index/symbol_index.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vandrel::workspace {
namespace {

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  // Values past the Unicode range are refused before the conversion to utf8proc's signed type.
  if (c > 0x10FFFF) return false;
  const auto cp = static_cast<utf8proc_int32_t>(c);
  // The second test adds capitals outside category Lu, such as circled letters.
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_LU || utf8proc_isupper(cp);
}

bool is_cased(char32_t c) {
  if (c > 0x10FFFF) return false;
  const auto cp = static_cast<utf8proc_int32_t>(c);
  const auto cat = utf8proc_category(cp);
  // Title-case letters count as cased too; digits and letters of scripts without case do not.
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
         utf8proc_isupper(cp) || utf8proc_islower(cp);
}

bool is_case_ignorable(char32_t c) {
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_MN:
  case UTF8PROC_CATEGORY_ME:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_SK: return true;
  // Besides marks, format characters and modifiers, some punctuation found inside words is
  // skipped, so an apostrophe does not hide the letter behind it.
  default: return c == '\'' || c == 0x2019 || c == 0xB7 || c == ':' || c == '.';
  }
}

// Capital sigma ends a word as final sigma: a cased letter before it and
// none after it (case-ignorable characters skipped both ways).
bool is_final_sigma(const std::u32string& word, std::size_t i) {
  bool before = false;
  // The index is tested before it is decremented, so the unsigned counter stops cleanly at 0, also
  // when the sigma is the first character.
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(word[j])) continue;
    before = is_cased(word[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < word.size(); ++j) {
    if (is_case_ignorable(word[j])) continue;
    return !is_cased(word[j]);
  }
  // Nothing but ignorable characters follows, so the sigma is final.
  return true;
}

// The full lowercase mapping of a whole word, context included.
std::string lowercase_word(const std::u32string& word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Sigma is the one letter whose lowercase depends on its neighbours, which is why words are
    // lowered whole: "ΟΔΟΣ" becomes "οδος", while the first sigma of "ΣΑΣ" becomes "σ".
    if (word[i] == 0x3A3 && is_final_sigma(word, i)) base::append_utf8(out, 0x3C2);
    else base::append_unicode_lower(out, word[i]);
  }
  return out;
}

} // namespace

SymbolTrie::~SymbolTrie() {
  // Children are moved to a flat list before their parent dies, so each nested destructor call
  // finds no branches and the call depth stays constant.
  std::vector<std::unique_ptr<SymbolTrie>> pending;
  for (auto& [c, child] : branches) pending.push_back(std::move(child));
  branches.clear();
  while (!pending.empty()) {
    std::unique_ptr<SymbolTrie> node = std::move(pending.back());
    pending.pop_back();
    for (auto& [c, child] : node->branches) pending.push_back(std::move(child));
    node->branches.clear();
  }
}

void SymbolTrie::collect_all(std::vector<std::string>& out) const {
  std::vector<const SymbolTrie*> stack{this};
  while (!stack.empty()) {
    const SymbolTrie* node = stack.back();
    stack.pop_back();
    out.insert(out.end(), node->entries.begin(), node->entries.end());
    // The branches are hashed, so names come out in no useful order; search_prefix sorts them
    // afterwards.
    for (const auto& [c, child] : node->branches) stack.push_back(child.get());
  }
}

bool SymbolTrie::remove_recursive(const std::u32string& chars, std::size_t depth, std::string_view name) {
  // The path is walked down, then pruned bottom-up: a loop rather than
  // recursion, as a name may be as long as a document.
  std::vector<SymbolTrie*> path{this};
  for (std::size_t d = depth; d < chars.size(); ++d) {
    const auto it = path.back()->branches.find(chars[d]);
    if (it == path.back()->branches.end()) break;
    path.push_back(it->second.get());
  }
  const auto empty = [](const SymbolTrie* node) { return node->entries.empty() && node->branches.empty(); };
  // The path includes the starting node, so a complete walk has one node more than the characters
  // left: 4 for "abc" from depth 0. A shorter path means the name is not stored, and no entry is
  // erased. The min keeps the subtraction from wrapping when depth lies past the end.
  if (path.size() == chars.size() - std::min(depth, chars.size()) + 1) {
    auto& entries = path.back()->entries;
    entries.erase(std::remove(entries.begin(), entries.end(), name), entries.end());
  }
  // Pruning stops at the first node that still holds a name or a branch: removing "abc" while "ab"
  // is stored erases one node. The starting node is never erased here; the return value reports
  // whether it is empty.
  for (std::size_t i = path.size() - 1; i > 0; --i) {
    if (!empty(path[i])) break;
    path[i - 1]->branches.erase(chars[depth + i - 1]);
  }
  return empty(this);
}

std::vector<std::string> SymbolIndex::tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::u32string current;
  bool previous_upper = false;
  const auto emit = [&] {
    if (current.empty()) return;
    tokens.push_back(lowercase_word(current));
    current.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Char ch = base::decode_utf8(text, at);
    at += ch.len;
    const bool upper = is_uppercase(ch.cp);
    // The word must end before the capital is added to the next one. A run of capitals stays
    // together, so "HTTPServer_v2" gives "httpserver" and "v2". After a separator the current word
    // is empty and nothing is emitted.
    if (upper && !previous_upper) emit();
    if (lexer::is_unicode_alphanumeric(ch.cp)) {
      current.push_back(ch.cp);
      previous_upper = upper;
    } else {
      emit();
      previous_upper = false;
    }
  }
  emit();
  return tokens;
}

void SymbolIndex::acquire(const std::string& name) {
  // A new name starts from a count of zero, so only the first document to list it builds its trie
  // path and token entries.
  if (++name_counts_[name] != 1) return;
  SymbolTrie* node = &trie_;
  for (char32_t c : base::decode_utf8_text(name)) {
    auto& child = node->branches[c];
    if (!child) child = std::make_unique<SymbolTrie>();
    node = child.get();
  }
  if (std::find(node->entries.begin(), node->entries.end(), name) == node->entries.end()) node->entries.push_back(name);
  // A name that repeats a word, such as "foo_foo", is listed twice under it and scores twice in
  // search_fuzzy.
  for (std::string& token : tokenize(name)) token_index_[std::move(token)].push_back(name);
}

void SymbolIndex::release(const std::string& name) {
  const auto count = name_counts_.find(name);
  if (count == name_counts_.end()) return;
  if (count->second >= 2) {
    --count->second;
    return;
  }
  // `name` must not refer to the key stored in this map, as it is still read after the erase.
  name_counts_.erase(count);
  trie_.remove_recursive(base::decode_utf8_text(name), 0, name);
  for (const std::string& token : tokenize(name)) {
    const auto list = token_index_.find(token);
    if (list == token_index_.end()) continue;
    // This removes all copies of the name at once, so for a repeated word the next pass may find
    // the list already gone, hence the check above.
    std::erase(list->second, name);
    if (list->second.empty()) token_index_.erase(list);
  }
}

void SymbolIndex::add_document(std::string_view uri, const std::vector<std::string>& names) {
  std::vector<std::string> previous;
  if (const auto entry = document_names_.find(std::string(uri)); entry != document_names_.end()) {
    // The old entry is taken out first, so a document whose new list is empty ends with no entry
    // at all.
    previous = std::move(entry->second);
    document_names_.erase(entry);
  }
  // Both sets hold views into `previous` and `names`, whose strings must stay unchanged until the
  // releases below are done. With "a", "b" before and "b", "c", "c" now, "c" is acquired once, "b"
  // is left alone and "a" is released.
  const std::unordered_set<std::string_view> kept(previous.begin(), previous.end());
  std::vector<std::string> listed;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    if (!kept.contains(name)) acquire(name);
    listed.push_back(name);
  }
  for (const std::string& name : previous) {
    if (!seen.contains(name)) release(name);
  }
  if (!listed.empty()) document_names_.insert_or_assign(std::string(uri), std::move(listed));
}

void SymbolIndex::remove_document(std::string_view uri) {
  const auto entry = document_names_.find(std::string(uri));
  if (entry == document_names_.end()) return;
  // The names move to a local first, so the references passed to release outlive the erased entry.
  const std::vector<std::string> names = std::move(entry->second);
  document_names_.erase(entry);
  for (const std::string& name : names) release(name);
}

std::vector<std::string> SymbolIndex::search_prefix(std::string_view query) const {
  const SymbolTrie* node = &trie_;
  for (char32_t c : base::decode_utf8_text(query)) {
    const auto it = node->branches.find(c);
    // A missing step means no indexed name has this prefix. An empty query takes no step and
    // collects from the root.
    if (it == node->branches.end()) return {};
    node = it->second.get();
  }
  std::vector<std::string> names;
  node->collect_all(names);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SymbolIndex::search_fuzzy(std::string_view query) const {
  // The keys are views into the token map's strings, valid because nothing changes the index
  // during the search.
  std::unordered_map<std::string_view, std::int32_t> scores;
  for (const std::string& token : tokenize(query)) {
    const auto list = token_index_.find(token);
    if (list == token_index_.end()) continue;
    // Each matching word adds a point: for "read file", "readFile" scores 2 and "read" scores 1. A
    // word repeated in the query counts again.
    for (const std::string& name : list->second) ++scores[name];
  }
  std::vector<std::pair<std::string_view, std::int32_t>> ranked(scores.begin(), scores.end());
  // Names are distinct, so the final comparison by bytes settles every tie and the result does not
  // depend on hash order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    return a.first < b.first;
  });
  std::vector<std::string> names;
  names.reserve(ranked.size());
  for (const auto& [name, score] : ranked) names.emplace_back(name);
  return names;
}

} // namespace vandrel::workspace
