// The server's name index over the open documents: which indexed names start
// with a text (a character trie), and, failing that, which share the most
// words with it (a word-token map). Names only: locations and kinds stay in
// the documents' symbol tables. A name is stored once however many documents
// hold it; a count per name says how many do.
//
// Not thread-safe: the server keeps its one instance behind a mutex, and
// `add_document` (which replaces a document's names) runs in one hold of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace {

// One node of the name trie; the path from the root spells a name one
// Unicode scalar value at a time, case kept.
class SymbolTrie {
public:
  SymbolTrie() = default;
  SymbolTrie(const SymbolTrie&) = delete;
  SymbolTrie& operator=(const SymbolTrie&) = delete;
  // Iterative: a trie as deep as a very long name must not exhaust the stack.
  ~SymbolTrie();

  // The names whose path ends here, in insertion order, each once.
  std::vector<std::string> entries;
  std::unordered_map<char32_t, std::unique_ptr<SymbolTrie>> branches;

  // Appends every name stored at or below this node.
  void collect_all(std::vector<std::string>& out) const;
  // Removes `name`, spelled by `chars` from `depth` on, below this node and
  // prunes the nodes it leaves empty; true when this node is empty after.
  bool remove_recursive(const std::u32string& chars, std::size_t depth, std::string_view name);
};

class SymbolIndex {
public:
  // Replaces what the index holds for `uri` (kept exactly as given) by
  // `names`; a name repeated in `names` counts once. The same as removing
  // the document and adding it again, but a name the document keeps is not
  // touched: a keystroke costs the names that came or went, not all of them.
  void add_document(std::string_view uri, const std::vector<std::string>& names);
  // Withdraws the names of `uri`; nothing when it has none.
  void remove_document(std::string_view uri);

  // The indexed names that begin with `query` (case-sensitive), sorted by
  // their bytes; every name for an empty query.
  std::vector<std::string> search_prefix(std::string_view query) const;
  // The indexed names sharing at least one word with `query`, most shared
  // words first, then shorter, then by bytes.
  std::vector<std::string> search_fuzzy(std::string_view query) const;

  // The lowercase words of a name or query: split at every character that is
  // not alphanumeric and where a capital follows a non-capital, so
  // "readXMLFile2Go" gives "read", "xmlfile2", "go".
  static std::vector<std::string> tokenize(std::string_view text);

  const SymbolTrie& trie() const { return trie_; }
  const std::unordered_map<std::string, std::vector<std::string>>& token_index() const { return token_index_; }
  const std::unordered_map<std::string, std::uint64_t>& name_counts() const { return name_counts_; }
  const std::unordered_map<std::string, std::vector<std::string>>& document_names() const { return document_names_; }

private:
  // One more document lists `name`: a name new to the index enters the trie
  // and the token map.
  void acquire(const std::string& name);
  // One document less lists `name`: at none, it leaves the trie and the map.
  void release(const std::string& name);

  SymbolTrie trie_;
  // Token -> the names with that token, once per occurrence; never empty.
  std::unordered_map<std::string, std::vector<std::string>> token_index_;
  // Name -> the number of documents listing it; always at least 1.
  std::unordered_map<std::string, std::uint64_t> name_counts_;
  // URI -> its distinct names in the order recorded; never empty.
  std::unordered_map<std::string, std::vector<std::string>> document_names_;
};

} // namespace vandrel::workspace
