// The two caches of the hover cards, owned by the core (one set per
// connection) and forgotten per document when it is closed:
// - `HoverAnalysisCache`: a file's hover analysis (semantic model and one
//   type-inference pass, and the tree it was read from once a card asked
//   for it) by its `uri_key` and the SipHash-1-3 of its text, so an
//   unchanged text is analysed once. A definition that needs no types keeps
//   the model alone in the same place, and the analysis of that text later
//   shares it; a hover's analysis of the background build's parts
//   (`keep_hashed`) is kept the same way. Per document it keeps the analysis
//   last used and at most one earlier (a request that raced an edit), within
//   a byte budget per document and one for all; past either, or past 50
//   documents, the least recently used go. Beside them, by text, up to 64
//   partial builds for files read on another document's behalf: class
//   models alone (an inherited-method walk) and tree plus symbol table
//   alone (a qualified call's card), each far cheaper than an analysis.
// - `PodCache`: a module file's POD by path, kept while the file's
//   modification time stays the same; trimmed to 512 entries once it holds
//   more than 1,023.
// Each behind its own mutex, held only to look up, trim and insert (the POD
// cache also across the read and extraction of one file); models are
// shared, so a hover keeps its own after another request empties the map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cancel_token.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "perl/pod/pod_doc.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

class HoverAnalysisCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = 50; // documents
  using Analysis = std::shared_ptr<const ide::hover::HoverAnalysis>;

  // An analysis is counted as `bytes_per_text_byte` times its text's size
  // (what one measured at about 30 for a module).
  struct Limits {
    std::size_t bytes_per_text_byte = 32;
    std::size_t document_bytes = std::size_t{128} << 20; // beyond: only the last used
    std::size_t total_bytes = std::size_t{512} << 20;    // beyond: other documents go, oldest first
  };

  HoverAnalysisCache() = default;
  explicit HoverAnalysisCache(Limits limits) : limits_(limits) {}

  // The cached analysis of `text` (the document at `uri`), or the one built
  // from `tree` and stored. Null when cancelled first (nothing is stored).
  // `inference`: the tree's whole-file inference when the core already
  // did it.
  Analysis get_or_build(std::string_view uri, const parser::Node& tree, std::string_view text,
                        const base::CancelToken& cancel = {},
                        const semantic::types::FileInference* inference = nullptr);
  // The same, for a caller that has the text's `content_hash` at hand.
  Analysis get_or_build_hashed(std::string_view uri, const parser::Node& tree, std::string_view text,
                               std::uint64_t text_hash, const base::CancelToken& cancel = {},
                               const semantic::types::FileInference* inference = nullptr);
  // Keeps `analysis`, made elsewhere from the tree of the text whose
  // `content_hash` is `text_hash`, as that text's analysis unless one is
  // kept already; returns the one kept (the earlier one on a race).
  Analysis keep_hashed(std::string_view uri, std::size_t text_bytes, std::uint64_t text_hash, Analysis analysis);
  // The cached analysis of `text`, or null: nothing is built.
  Analysis find_built(std::string_view uri, std::string_view text);
  Analysis find_built_hashed(std::string_view uri, std::uint64_t text_hash);
  // The semantic model of `text` alone, for a request that reads no types
  // (a definition before the document's inference is ready): the kept
  // analysis's, else one built from `tree` and kept as this version's, so
  // that the next request on the same text, and the analysis a card later
  // builds from it, build no model again. Null when cancelled first.
  Analysis get_or_build_model_hashed(std::string_view uri, const parser::Node& tree, std::string_view text,
                                     std::uint64_t text_hash, const base::CancelToken& cancel = {});
  // The same for a text without a tree at hand: parsed only on a miss.
  Analysis get_or_parse(std::string_view uri, std::string_view text, const base::CancelToken& cancel = {});

  // An analysis with the tree it was read from, for a card that reads the
  // tree as well (a qualified call's sub in its own file): the kept one for
  // `text`, its tree parsed at most once per text and kept beside it. Both
  // null when cancelled first.
  struct ParsedAnalysis {
    std::shared_ptr<const parser::Node> tree;
    Analysis analysis;
  };
  ParsedAnalysis get_or_parse_with_tree(std::string_view uri, std::string_view text,
                                        const base::CancelToken& cancel = {});

  // The class models of `text` alone (what an inherited-method walk reads
  // of each class's file): the kept analysis's when there is one, else
  // built from a parse without the rest of an analysis (no symbols, no
  // type inference) and kept by text, the least recently used of
  // `kModelFiles` dropped. Null when cancelled first or the text does not
  // parse.
  using ClassModels = std::shared_ptr<const std::vector<semantic::classes::ClassModel>>;
  static constexpr std::size_t kModelFiles = 64;
  ClassModels class_models(std::string_view uri, std::string_view text, const base::CancelToken& cancel = {});

  // A sub's card in another file reads that file's tree and symbol table
  // only: the kept analysis with its tree when there is one, else a parse
  // and its symbol table (the analysis holds nothing else, so it is no
  // answer for what reads types or class models), kept beside the models
  // above. Both null when cancelled first.
  ParsedAnalysis get_or_parse_symbols(std::string_view uri, std::string_view text,
                                      const base::CancelToken& cancel = {});

  // Analyses kept, over all documents.
  std::size_t size() const;
  // Their counted bytes.
  std::size_t bytes() const;
  void evict(const std::vector<std::string>& keys) override;

 private:
  using Key = std::pair<std::string, std::uint64_t>;
  struct Version {
    std::uint64_t hash = 0;
    std::size_t bytes = 0;
    Analysis analysis;
    std::shared_ptr<const parser::Node> tree; // kept only once asked for
    // False: `analysis` holds the model alone (no types), which only
    // `get_or_build_model_hashed` answers with and an analysis is built on.
    bool typed = true;
  };
  struct Document {
    std::vector<Version> versions; // last used first; two at most
    std::uint64_t used = 0;        // `tick_` at the last use
  };
  Analysis find(const Key& key);
  ParsedAnalysis find_with_tree(const Key& key);
  // The kept analysis of `key`, typed or a model alone (`typed` says
  // which); null: none.
  Analysis find_any(const Key& key, bool& typed);
  // Keeps `tree` beside the kept analysis of `key`, when there is one.
  void keep_tree(const Key& key, std::shared_ptr<const parser::Node> tree);
  // Returns what it let go, to be freed after the lock.
  std::vector<Version> store(Key key, std::size_t text_bytes, Analysis analysis,
                              std::shared_ptr<const parser::Node> tree = nullptr, bool typed = true);

  Limits limits_;
  mutable std::mutex mutex_;
  struct KeptModels {
    ClassModels models;
    ParsedAnalysis symbols;
    std::uint64_t used = 0;
  };
  // Keeps what `fill` sets of the entry for `key`, dropping the least
  // recently used entry past `kModelFiles`.
  template <class Fill>
  void keep_partial(const Key& key, Fill&& fill);
  std::map<Key, KeptModels> models_; // by text; at most `kModelFiles`
  std::unordered_map<std::string, Document> documents_;
  std::size_t bytes_ = 0;
  std::size_t count_ = 0;
  std::uint64_t tick_ = 0;
};

struct PodCacheEntry {
  perl::PodDoc doc;
  std::optional<std::filesystem::file_time_type> modified; // absent when it could not be read
};

class PodCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kTrimAbove = 1023;
  static constexpr std::size_t kTrimTo = 512;

  // The POD of the file at `path`: the cached one while its modification
  // time is unchanged (or unknown), else read and extracted again. An
  // unreadable file gives an empty `PodDoc`, cached like any other.
  perl::PodDoc pod_for(const std::filesystem::path& path);

  std::size_t size() const;
  // Files read so far (for tests of the cache's reuse).
  std::size_t reads() const;
  void evict(const std::vector<std::string>& keys) override;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PodCacheEntry> entries_;
  std::size_t reads_ = 0;
};

} // namespace vandrel::server
