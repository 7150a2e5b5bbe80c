// The caches completion keeps, owned by the core (one set per connection):
// - `CompletionAnalysisCache`: the analyses a completion request needs of a
//   document (the provider with its symbol table, class models, type
//   inference and imports; the lexical guards' line walk), one per document
//   for the last few documents, so requests on an unchanged text build
//   nothing. Bounded in entries and in bytes (an analysis counted as a
//   multiple of its text): the least recently used entry goes; a document's
//   entry goes when it is closed.
// - `ResolvePodCache`: the POD of open documents' texts for item resolve,
//   the last few texts by hash and length, so resolving item after item of
//   an unchanged document parses its POD once (an edited text is a new key;
//   the old one ages out).
// Each behind its own mutex, held only to look up and insert; what is built
// is built without it, and what is replaced is freed after it is let go.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/provider.hpp"
#include "perl/pod/pod_doc.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::parser {
class Node;
}

namespace vandrel::server {

struct CompletionAnalysis {
  std::shared_ptr<const parser::Node> tree;
  std::string text; // the guards read this copy
  bool index_full = false;
  bool types_inferred = false;
  std::vector<std::filesystem::path> roots, system_roots;
  bool system_roots_enabled = false;
  std::unique_ptr<const ide::completion::CompletionProvider> provider;
  std::shared_ptr<const ide::completion::lexical::LexicalGuards> guards;
};

struct CompletionAnalysisKey {
  std::string_view uri;
  const std::shared_ptr<const parser::Node>& tree;
  std::string_view text;
  bool index_full = false;
  bool infer_types = false; // a kept analysis with inferred types serves either way
  const std::vector<std::filesystem::path>& roots;
  const std::vector<std::filesystem::path>& system_roots;
  bool system_roots_enabled = false;
  // The line walk already made of exactly this text, if any (it must outlive
  // the analysis); else the analysis makes its own of its copy.
  std::shared_ptr<const ide::completion::lexical::LexicalGuards> guards{};
};

class CompletionAnalysisCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The kept analysis for exactly this key, or a new one made with `build`.
  std::shared_ptr<const CompletionAnalysis> get_or_build(
      const CompletionAnalysisKey& key, const std::function<ide::completion::CompletionProvider()>& build);
  void evict(const std::vector<std::string>& keys) override;

 private:
  struct Entry {
    std::string uri;
    std::shared_ptr<const CompletionAnalysis> analysis;
  };
  std::mutex mutex_;
  std::list<Entry> entries_; // most recently used first
};

class ResolvePodCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  std::shared_ptr<const perl::PodDoc> pod_of(std::string_view text);
  // How many texts have been extracted so far (for tests of the reuse).
  std::size_t extractions() const { return extractions_.load(); }

 private:
  struct Entry {
    std::size_t hash = 0;
    std::size_t size = 0;
    std::shared_ptr<const perl::PodDoc> pod;
  };
  std::mutex mutex_;
  std::list<Entry> entries_; // most recently used first
  std::atomic<std::size_t> extractions_{0};
};

} // namespace vandrel::server
