// What the full diagnostics of each open document learned last time: the
// top-level statements in which the statement-local lints, the
// unreachable-code lint and the statement-local critic rules found
// nothing, what the scope analysis
// kept of each sub, and where dead code found its candidates' words. The next run over a newer
// version walks only the statements that changed or had findings.
// Thread-safety: every call may come from any thread. A run takes the
// document's entry out and puts it back when done, so the mutex is never
// held while diagnostics are computed; a second run on the same document
// meanwhile finds nothing to reuse and walks everything.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ide/diagnostics/dead_code.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/text_words.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

class DiagnosticsReuseCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = 256; // documents

  struct Entry {
    ide::diagnostics::CleanStatements lints;
    ide::diagnostics::CleanStatements unreachable;
    ide::diagnostics::CleanStatements critic;
    ide::diagnostics::CleanStatements comparisons;
    ide::diagnostics::CleanStatements loop_labels;
    semantic::ScopeMemo scope;
    ide::diagnostics::DuplicateSubsMemo duplicate_subs;
    // Where the dead-code candidates' words were in the last text.
    ide::diagnostics::DeadCodeMemo dead_code;
    // How often the words the whole-text pre-checks look for occur in the
    // last text.
    ide::diagnostics::TextWords words;
    // The keys of the top-level statements of the tree the last run read,
    // in order, with the document's generation counter and the generation
    // of that tree: the next run takes those of the statements its tree
    // kept from them.
    std::vector<std::uint64_t> statement_keys;
    // What the node index knew of each of those statements: a kept one is
    // not walked again for it.
    std::vector<ide::diagnostics::StatementNodes> statement_nodes;
    std::weak_ptr<std::atomic<std::uint32_t>> keys_counter;
    std::uint32_t keys_generation = 0;
  };

  // The document's entry, removed (empty when there is none).
  Entry take(std::string_view uri);
  // Stores a run's entry; past the capacity another document's goes.
  void put(std::string_view uri, Entry entry);
  void evict(const std::vector<std::string>& keys) override;

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

} // namespace vandrel::server
