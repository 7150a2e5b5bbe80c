#include "server/caches/completion_analyses.hpp"

#include "base/uri_key.hpp"

namespace vandrel::server {

namespace {

// An analysis is counted as this many times its text's size; past the budget
// the least recently used go, never the one just built.
constexpr std::size_t kAnalysisBytesPerTextByte = 32;
constexpr std::size_t kAnalysisCacheBudget = std::size_t{256} << 20;

bool same_inputs(const CompletionAnalysis& a, const CompletionAnalysisKey& key) {
  return a.tree == key.tree && a.index_full == key.index_full && (a.types_inferred || !key.infer_types) &&
         a.system_roots_enabled == key.system_roots_enabled && a.roots == key.roots &&
         a.system_roots == key.system_roots && a.text == key.text;
}

} // namespace

std::shared_ptr<const CompletionAnalysis> CompletionAnalysisCache::get_or_build(
    const CompletionAnalysisKey& key, const std::function<ide::completion::CompletionProvider()>& build) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->uri != key.uri) continue;
      if (same_inputs(*it->analysis, key)) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().analysis;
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
  analysis->guards = key.guards ? key.guards
                               : std::make_shared<const ide::completion::lexical::LexicalGuards>(analysis->text);
  std::shared_ptr<const CompletionAnalysis> shared = std::move(analysis);
  // The replaced analyses are freed after the lock is let go: a large
  // file's provider takes a while to take apart.
  std::list<Entry> replaced;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      const auto next = std::next(it);
      if (it->uri == key.uri) replaced.splice(replaced.end(), entries_, it);
      it = next;
    }
    entries_.push_front(Entry{std::string(key.uri), shared});
    const auto cost = [](const Entry& e) { return e.analysis->text.size() * kAnalysisBytesPerTextByte; };
    std::size_t bytes = 0;
    for (const auto& entry : entries_) bytes += cost(entry);
    while (entries_.size() > 1 && (entries_.size() > kCapacity || bytes > kAnalysisCacheBudget)) {
      bytes -= cost(entries_.back());
      replaced.splice(replaced.end(), entries_, std::prev(entries_.end()));
    }
  }
  return shared;
}

void CompletionAnalysisCache::evict(const std::vector<std::string>& keys) {
  std::list<Entry> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      const auto next = std::next(it);
      for (const auto& key : keys) {
        if (it->uri == key || base::uri_key(it->uri) == key) {
          gone.splice(gone.end(), entries_, it);
          break;
        }
      }
      it = next;
    }
  }
}

std::shared_ptr<const perl::PodDoc> ResolvePodCache::pod_of(std::string_view text) {
  const std::size_t hash = std::hash<std::string_view>{}(text);
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->hash != hash || it->size != text.size()) continue;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().pod;
    }
  }
  // Extracted without the lock; two resolves of one new text may both extract.
  auto pod = std::make_shared<const perl::PodDoc>(perl::extract_pod(text));
  ++extractions_;
  std::lock_guard lock(mutex_);
  entries_.push_front(Entry{hash, text.size(), pod});
  while (entries_.size() > kCapacity) entries_.pop_back();
  return pod;
}

} // namespace vandrel::server
