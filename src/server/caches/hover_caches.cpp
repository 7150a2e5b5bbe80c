// The hover analysis cache and the POD cache.
#include "server/caches/hover_caches.hpp"

#include <algorithm>
#include <system_error>

#include "base/file_read.hpp"
#include "base/siphash.hpp"
#include "base/uri_key.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::server {

// Goes through find_with_tree, so it too passes over models kept alone and moves a hit to the
// front.
HoverAnalysisCache::Analysis HoverAnalysisCache::find(const Key& key) { return find_with_tree(key).analysis; }

// Accepts a version that holds a model alone. `typed` is written only on a hit, so callers set it
// to false first. Unlike find_with_tree, a hit leaves the order of the versions as it is.
HoverAnalysisCache::Analysis HoverAnalysisCache::find_any(const Key& key, bool& typed) {
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(key.first);
  if (it == documents_.end()) return {};
  for (const Version& version : it->second.versions) {
    if (version.hash != key.second) continue;
    it->second.used = ++tick_;
    typed = version.typed;
    return version.analysis;
  }
  return {};
}

// A model kept alone counts as a miss. A hit can still come without a tree, so a caller that needs
// both must check both members.
HoverAnalysisCache::ParsedAnalysis HoverAnalysisCache::find_with_tree(const Key& key) {
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(key.first);
  if (it == documents_.end()) return {};
  // The order decides what store trims. With versions A, B, asking for B gives B, A; storing C
  // then makes C, B, A, and A is the one dropped.
  auto& versions = it->second.versions;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].hash != key.second || !versions[i].typed) continue;
    // The one asked for is the one the document is at (or back at).
    if (i > 0) std::swap(versions[0], versions[i]);
    it->second.used = ++tick_;
    return {versions[0].tree, versions[0].analysis};
  }
  return {};
}

std::vector<HoverAnalysisCache::Version> HoverAnalysisCache::store(Key key, std::size_t text_bytes,
                                                                    Analysis analysis,
                                                                    std::shared_ptr<const parser::Node> tree,
                                                                    bool typed) {
  // Dropped versions are handed to the caller instead of being freed here: tearing down a tree can
  // take a while, and the returned vector dies only after the lock is released.
  std::vector<Version> dropped;
  std::lock_guard lock(mutex_);
  // Keeps bytes_ and count_ in step with the versions held. It only moves the contents out, so the
  // emptied slot must still be erased by the code that calls it.
  const auto drop = [&](Version& version) {
    bytes_ -= version.bytes;
    --count_;
    dropped.push_back(std::move(version));
  };
  Document& doc = documents_[key.first];
  doc.used = ++tick_;
  // A concurrent build of the same text: the later one is kept, but a
  // model alone never replaces an analysis.
  for (auto it = doc.versions.begin(); it != doc.versions.end(); ++it) {
    if (it->hash != key.second) continue;
    // Nothing has been removed at this point, so the caller gets an empty vector and the full
    // analysis stays.
    if (it->typed && !typed) return dropped;
    drop(*it);
    doc.versions.erase(it);
    break;
  }
  // An estimate from the text's length, not a measurement: with a factor of 20, a text of 50,000
  // bytes is charged 1,000,000.
  const std::size_t cost = text_bytes * limits_.bytes_per_text_byte;
  doc.versions.insert(doc.versions.begin(), Version{key.second, cost, std::move(analysis), std::move(tree), typed});
  bytes_ += cost;
  ++count_;
  // The current text and one earlier, within the document's budget.
  std::size_t doc_bytes = 0;
  // The front version is kept even when it alone exceeds the document's budget. With a budget of
  // 100 and costs of 60 and 50, the sum reaches 110 at the second version, so that one goes.
  for (std::size_t i = 0; i < doc.versions.size(); ++i) {
    doc_bytes += doc.versions[i].bytes;
    if (i == 0) continue;
    if (i >= 2 || doc_bytes > limits_.document_bytes) {
      for (std::size_t j = i; j < doc.versions.size(); ++j) drop(doc.versions[j]);
      doc.versions.resize(i);
      break;
    }
  }
  // Then the other documents, least recently used first, within the budget
  // for all and the document count.
  while ((bytes_ > limits_.total_bytes || documents_.size() > kCapacity) && documents_.size() > 1) {
    auto oldest = documents_.end();
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
      // The document just stored is not a candidate, and the loop ends once it is the last one
      // left, so a single large text may exceed the total budget and still be cached.
      if (it->first == key.first) continue;
      if (oldest == documents_.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest == documents_.end()) break;
    for (auto& version : oldest->second.versions) drop(version);
    documents_.erase(oldest);
  }
  return dropped;
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_build(std::string_view uri, const parser::Node& tree,
                                                              std::string_view text, const base::CancelToken& cancel,
                                                              const semantic::types::FileInference* inference) {
  return get_or_build_hashed(uri, tree, text, base::content_hash(text), cancel, inference);
}

// `text_hash` must be the content hash of `text`, and `tree` its parse: the texts themselves are
// not compared on a hit. `inference` is not part of the key, so it has an effect only when the
// analysis is built here.
HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_build_hashed(std::string_view uri, const parser::Node& tree,
                                                                     std::string_view text, std::uint64_t text_hash,
                                                                     const base::CancelToken& cancel,
                                                                     const semantic::types::FileInference* inference) {
  Key key{base::uri_key(uri), text_hash};
  bool typed = false;
  const Analysis kept = find_any(key, typed);
  if (kept && typed) return kept;
  // A model kept alone for this text is the one the analysis would build.
  auto built = ide::hover::analyze_for_hover(tree, text, cancel, inference, kept ? kept->model : nullptr);
  // A null result is not stored, so the next request for this text tries again. The tree is not
  // handed over either; get_or_parse_with_tree can add one later.
  if (built) store(std::move(key), text.size(), built);
  return built;
}

// Stores an analysis the caller already built. When a full one is kept for this text, that one is
// returned instead, so callers should go on with the result and not with what they passed in.
HoverAnalysisCache::Analysis HoverAnalysisCache::keep_hashed(std::string_view uri, std::size_t text_bytes,
                                                             std::uint64_t text_hash, Analysis analysis) {
  if (!analysis) return nullptr;
  Key key{base::uri_key(uri), text_hash};
  bool typed = false;
  if (auto kept = find_any(key, typed); kept && typed) return kept;
  store(std::move(key), text_bytes, analysis);
  return analysis;
}

// Either kind of version is a hit here, since both carry a model. What it builds is stored as
// untyped: find passes over it, and get_or_build_hashed takes its model over instead of building
// another.
HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_build_model_hashed(std::string_view uri,
                                                                           const parser::Node& tree,
                                                                           std::string_view text,
                                                                           std::uint64_t text_hash,
                                                                           const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), text_hash};
  bool typed = false;
  if (auto kept = find_any(key, typed)) return kept;
  if (cancel.is_cancelled()) return nullptr;
  auto alone = std::make_shared<ide::hover::HoverAnalysis>();
  alone->model = std::make_shared<const semantic::model::SemanticAnalyzer>(
      semantic::model::SemanticAnalyzer::analyze_with_source(tree, text));
  // The analyzer is not given the token, so cancellation is checked before and after it; a model
  // finished after the cancel is thrown away.
  if (cancel.is_cancelled()) return nullptr;
  Analysis built = std::move(alone);
  store(std::move(key), text.size(), built, nullptr, false);
  return built;
}

HoverAnalysisCache::Analysis HoverAnalysisCache::find_built(std::string_view uri, std::string_view text) {
  return find_built_hashed(uri, base::content_hash(text));
}

// Only looks up: null means that no full analysis of exactly this text is kept, and nothing is
// parsed to get one.
HoverAnalysisCache::Analysis HoverAnalysisCache::find_built_hashed(std::string_view uri, std::uint64_t text_hash) {
  return find(Key{base::uri_key(uri), text_hash});
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_parse(std::string_view uri, std::string_view text,
                                                              const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  if (auto hit = find(key)) return hit;
  if (cancel.is_cancelled()) return nullptr;
  const parser::ParseOutcome parsed = parser::parse(text);
  // Nothing is remembered about a fatal parse, so a repeated request for the same text parses it
  // again.
  if (parsed.fatal) return nullptr;
  auto built = ide::hover::analyze_for_hover(parsed.tree, text, cancel);
  if (built) store(std::move(key), text.size(), built);
  return built;
}

HoverAnalysisCache::ClassModels HoverAnalysisCache::class_models(std::string_view uri, std::string_view text,
                                                                 const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  // A model kept alone holds the same class models.
  bool typed = false;
  // The returned pointer aims at the class models but shares ownership of the whole analysis, so
  // they stay valid after the version is evicted, and the analysis lives as long as the caller
  // holds them.
  if (auto hit = find_any(key, typed)) return ClassModels(hit, &hit->class_models());
  {
    std::lock_guard lock(mutex_);
    if (const auto it = models_.find(key); it != models_.end()) {
      it->second.used = ++tick_;
      return it->second.models;
    }
  }
  if (cancel.is_cancelled()) return nullptr;
  const parser::ParseOutcome parsed = parser::parse(text);
  // Checked again after the parse, which takes no token, so a cancelled request does not go on to
  // build the models.
  if (parsed.fatal || cancel.is_cancelled()) return nullptr;
  // The same builder the analysis runs, so the models are the ones a full
  // analysis of the text would hold.
  auto built = std::make_shared<const std::vector<semantic::classes::ClassModel>>(
      semantic::classes::ClassModelBuilder().build(parsed.tree));
  keep_partial(key, [&](KeptModels& kept) { kept.models = built; });
  return built;
}

// Sets one part of the key's entry and leaves its other part alone. `fill` runs under the lock, so
// it should do no more than assign and must not call back into the cache.
template <class Fill>
void HoverAnalysisCache::keep_partial(const Key& key, Fill&& fill) {
  KeptModels dropped; // freed after the lock
  std::lock_guard lock(mutex_);
  KeptModels& kept = models_[key];
  fill(kept);
  kept.used = ++tick_;
  // A call adds at most one entry, so removing one restores the limit. The entry just filled has
  // the newest tick and is therefore not the oldest. These entries are not counted in bytes_ or
  // count_.
  if (models_.size() > kModelFiles) {
    auto oldest = models_.begin();
    for (auto it = models_.begin(); it != models_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    dropped = std::move(oldest->second);
    models_.erase(oldest);
  }
}

HoverAnalysisCache::ParsedAnalysis HoverAnalysisCache::get_or_parse_symbols(std::string_view uri,
                                                                           std::string_view text,
                                                                           const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  // A full analysis serves as well, but only with its tree; without one the search goes on among
  // the partial entries.
  ParsedAnalysis found = find_with_tree(key);
  if (found.tree && found.analysis) return found;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = models_.find(key); it != models_.end() && it->second.symbols.tree) {
      it->second.used = ++tick_;
      return it->second.symbols;
    }
  }
  if (cancel.is_cancelled()) return {};
  auto tree = std::make_shared<const parser::Node>(parser::parse(text).tree);
  if (cancel.is_cancelled()) return {};
  auto symbols = std::make_shared<semantic::model::SemanticAnalyzer>();
  symbols->symbol_table = semantic::extract_symbols(text, *tree);
  // Only the symbol table of this model is filled. It goes to models_ and not to documents_, where
  // lookups would take it for a complete analysis.
  auto partial = std::make_shared<ide::hover::HoverAnalysis>();
  partial->model = std::move(symbols);
  ParsedAnalysis out{std::move(tree), std::move(partial)};
  keep_partial(key, [&](KeptModels& kept) { kept.symbols = out; });
  return out;
}

void HoverAnalysisCache::keep_tree(const Key& key, std::shared_ptr<const parser::Node> tree) {
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(key.first);
  if (it == documents_.end()) return;
  // Store keeps one version per hash, so the tree is moved at most once. A tree already there
  // stays, and if the version was evicted meanwhile nothing is kept.
  for (Version& version : it->second.versions)
    if (version.hash == key.second && !version.tree) version.tree = std::move(tree);
}

HoverAnalysisCache::ParsedAnalysis HoverAnalysisCache::get_or_parse_with_tree(std::string_view uri,
                                                                              std::string_view text,
                                                                              const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  ParsedAnalysis found = find_with_tree(key);
  if (found.tree && found.analysis) return found;
  if (cancel.is_cancelled()) return {};
  auto tree = std::make_shared<const parser::Node>(parser::parse(text).tree);
  if (found.analysis) {
    // Analysed before without its tree kept: the same text parses the same.
    keep_tree(key, tree);
    return {std::move(tree), std::move(found.analysis)};
  }
  auto built = ide::hover::analyze_for_hover(*tree, text, cancel);
  if (!built) return {};
  // Passes copies of both pointers, so the cache and the caller share one tree and one analysis.
  store(std::move(key), text.size(), built, tree);
  return {std::move(tree), std::move(built)};
}

// Counts versions, not documents: one document with its current and an earlier text adds two.
std::size_t HoverAnalysisCache::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::size_t HoverAnalysisCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void HoverAnalysisCache::evict(const std::vector<std::string>& keys) {
  std::vector<Version> dropped; // freed after the lock
  std::lock_guard lock(mutex_);
  for (const auto& k : keys) {
    const auto it = documents_.find(k);
    if (it == documents_.end()) continue;
    for (auto& version : it->second.versions) {
      bytes_ -= version.bytes;
      --count_;
      dropped.push_back(std::move(version));
    }
    documents_.erase(it);
  }
  // The keys of models_ also carry a text hash, so one document may have several entries here;
  // each whose document part matches is removed.
  for (auto it = models_.begin(); it != models_.end();) {
    if (std::find(keys.begin(), keys.end(), it->first.first) != keys.end()) it = models_.erase(it);
    else ++it;
  }
}

namespace {

// The error_code overload turns a missing or unreadable file into an empty result instead of an
// exception.
std::optional<std::filesystem::file_time_type> pod_cache_modified(const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

perl::PodDoc pod_cache_read(const std::filesystem::path& path) {
  // Regular files only, bounded: a FIFO or a link to a device put in place of
  // a module must not stall the request or feed it without end.
  auto text = base::read_regular_file(path);
  if (!text) return {};
  return perl::extract_pod(*text);
}

} // namespace

perl::PodDoc PodCache::pod_for(const std::filesystem::path& path) {
  // Taken before the file is read. If the file changes in between, the new text is kept under the
  // old time and the next call reads again; the other order could keep old text under the new
  // time.
  const auto modified = pod_cache_modified(path);
  const std::string key = path.string();
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) {
      // Without a time, the last known text is served, even when the file is gone. Otherwise the
      // times must be equal, so a file replaced by an older one is read again, as is one that had
      // no time when it was cached.
      if (!modified || (it->second.modified && *it->second.modified == *modified)) return it->second.doc;
    }
    // Counts misses, including those where the read then fails. Two requests that miss together
    // count two.
    ++reads_;
  }
  // Read and extracted with no lock held: other requests use the cache meanwhile.
  PodCacheEntry entry{pod_cache_read(path), modified};
  perl::PodDoc doc = entry.doc;
  std::lock_guard lock(mutex_);
  // Checked before the insert, so the map can reach kTrimAbove + 1 entries. Entries go in the
  // map's own order, not by age; a dropped one is simply read again when next asked for.
  if (entries_.size() > kTrimAbove) {
    for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > kTrimTo;) it = entries_.erase(it);
  }
  entries_.insert_or_assign(key, std::move(entry));
  return doc;
}

std::size_t PodCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t PodCache::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

// Entries are keyed by path.string(), so a key removes something only if it is spelled exactly
// like that.
void PodCache::evict(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  for (const auto& k : keys) entries_.erase(k);
}

} // namespace vandrel::server
