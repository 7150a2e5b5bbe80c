#include "lsp/completion/analysis_cache.hpp"
#include "lsp/completion/resolve_pod.hpp"

#include <atomic>

#include <list>
#include <mutex>

namespace vandrel::lsp::completion {

namespace {

struct AcEntry {
  const void* owner = nullptr;
  std::string uri;
  std::shared_ptr<const CompletionAnalysis> analysis;
};

constexpr std::size_t kAnalysisCacheCapacity = 8;
// An analysis is counted as this many times its text's size; past the budget
// the least recently used go, never the one just built.
constexpr std::size_t kAnalysisBytesPerTextByte = 32;
constexpr std::size_t kAnalysisCacheBudget = std::size_t{256} << 20;

std::size_t ac_cost(const AcEntry& entry) { return entry.analysis->text.size() * kAnalysisBytesPerTextByte; }

std::mutex& ac_mutex() {
  static std::mutex m;
  return m;
}
std::list<AcEntry>& ac_entries() {
  static std::list<AcEntry> entries;
  return entries;
}

bool ac_matches(const CompletionAnalysis& a, const CompletionAnalysisKey& key) {
  return a.tree == key.tree && a.index_full == key.index_full && (a.types_inferred || !key.infer_types) && a.system_roots_enabled == key.system_roots_enabled &&
         a.roots == key.roots && a.system_roots == key.system_roots && a.text == key.text;
}

} // namespace

std::shared_ptr<const CompletionAnalysis> completion_analysis(
    const CompletionAnalysisKey& key, const std::function<ide::completion::CompletionProvider()>& build) {
  {
    std::lock_guard lock(ac_mutex());
    auto& entries = ac_entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->owner != key.owner || it->uri != key.uri) continue;
      if (ac_matches(*it->analysis, key)) {
        entries.splice(entries.begin(), entries, it);
        return entries.front().analysis;
      }
    }
  }
  // Built without the lock; a concurrent request for the same text may build
  // its own, and the later one is kept.
  auto analysis = std::make_shared<CompletionAnalysis>();
  analysis->tree = key.tree;
  analysis->text = std::string(key.text);
  analysis->index_full = key.index_full;
  analysis->types_inferred = key.infer_types;
  analysis->roots = key.roots;
  analysis->system_roots = key.system_roots;
  analysis->system_roots_enabled = key.system_roots_enabled;
  analysis->provider = std::make_unique<const ide::completion::CompletionProvider>(build());
  analysis->guards = std::make_unique<const ide::completion::lexical::LexicalGuards>(analysis->text);
  std::shared_ptr<const CompletionAnalysis> shared = std::move(analysis);
  // The replaced analyses are freed after the lock is let go: a large
  // file's provider takes a while to take apart.
  std::list<AcEntry> replaced;
  {
    std::lock_guard lock(ac_mutex());
    auto& entries = ac_entries();
    for (auto it = entries.begin(); it != entries.end();) {
      const auto next = std::next(it);
      if (it->owner == key.owner && it->uri == key.uri) replaced.splice(replaced.end(), entries, it);
      it = next;
    }
    entries.push_front(AcEntry{key.owner, std::string(key.uri), shared});
    std::size_t bytes = 0;
    for (const auto& entry : entries) bytes += ac_cost(entry);
    while (entries.size() > 1 && (entries.size() > kAnalysisCacheCapacity || bytes > kAnalysisCacheBudget)) {
      bytes -= ac_cost(entries.back());
      replaced.splice(replaced.end(), entries, std::prev(entries.end()));
    }
  }
  return shared;
}

// The POD of open documents for resolve (resolve_pod.hpp).

namespace {

struct ResolvePodEntry {
  std::size_t hash = 0;
  std::size_t size = 0;
  std::shared_ptr<const perl::PodDoc> pod;
};

struct ResolvePodStore {
  std::mutex mutex;
  std::list<ResolvePodEntry> entries; // most recently used first
  std::atomic<std::size_t> extractions{0};
};

ResolvePodStore& resolve_pod_store() {
  static ResolvePodStore store;
  return store;
}

} // namespace

std::shared_ptr<const perl::PodDoc> open_document_pod(std::string_view text) {
  auto& store = resolve_pod_store();
  const std::size_t hash = std::hash<std::string_view>{}(text);
  {
    std::lock_guard lock(store.mutex);
    for (auto it = store.entries.begin(); it != store.entries.end(); ++it) {
      if (it->hash != hash || it->size != text.size()) continue;
      store.entries.splice(store.entries.begin(), store.entries, it);
      return store.entries.front().pod;
    }
  }
  // Extracted without the lock; two resolves of one new text may both extract.
  auto pod = std::make_shared<const perl::PodDoc>(perl::extract_pod(text));
  ++store.extractions;
  std::lock_guard lock(store.mutex);
  store.entries.push_front(ResolvePodEntry{hash, text.size(), pod});
  while (store.entries.size() > kResolvePodCapacity) store.entries.pop_back();
  return pod;
}

std::size_t open_document_pod_extractions() { return resolve_pod_store().extractions.load(); }

} // namespace vandrel::lsp::completion
