// Per-tree reuse of whole-file inference.
#include "semantic/types/inference_cache.hpp"

namespace vandrel::semantic::types {

// Runs a fresh engine over a tree and shares the result for as long as the tree lives. `infer`
// asks `find` first, computes on a miss, then takes the lock again to drop entries of freed trees,
// evict from the front and append. `find` moves a hit to the back, which keeps `entries_` in order
// of use.
std::shared_ptr<const FileInference> InferenceCache::infer_uncached(const parser::Node& tree,
                                                                   const std::vector<classes::ClassModel>* models) {
  TypeInferenceEngine engine;
  auto out = std::make_shared<FileInference>();
  out->result = engine.infer(tree, models);
  out->env = std::move(engine.env);
  out->attribute_facts = std::move(engine.attribute_facts);
  out->method_return_facts = std::move(engine.method_return_facts);
  return out;
}

std::shared_ptr<const FileInference> InferenceCache::find(const std::shared_ptr<const parser::Node>& tree) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Owners are equal when neither orders before the other, which needs no `lock()`; the address
    // then separates pointers sharing one owner.
    const bool same_owner = !it->owner.owner_before(tree) && !tree.owner_before(it->owner);
    if (!same_owner || it->tree != tree.get() || it->owner.expired()) continue;
    // Moved out first, since `erase` invalidates `it`.
    Entry hit = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(hit));
    return entries_.back().inference;
  }
  return nullptr;
}

std::shared_ptr<const FileInference> InferenceCache::infer(const std::shared_ptr<const parser::Node>& tree) {
  if (!tree) return nullptr;
  if (auto hit = find(tree)) return hit;
  // Computed without the lock: two first requests for one tree may both
  // compute it, and the answers are the same.
  std::shared_ptr<const FileInference> inference = infer_uncached(*tree);
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [](const Entry& e) { return e.owner.expired(); });
  while (entries_.size() >= capacity_) entries_.erase(entries_.begin());
  entries_.push_back(Entry{tree, tree.get(), inference});
  return inference;
}

} // namespace vandrel::semantic::types
