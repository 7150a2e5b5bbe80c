// The inference of one parsed file, kept for the requests that follow on the
// same tree: a hover asks for one variable's type, and the whole-file pass
// behind it is the same for every hover until the text changes.
#pragma once

#include "semantic/types/inference_engine.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vandrel::semantic::types {

// What `TypeInferenceEngine::infer` leaves behind, immutable once built.
struct FileInference {
  InferResult result{};
  TypeEnvironment env{};
  MethodFactMap attribute_facts{};
  MethodFactMap method_return_facts{};
};

// The most recent inferences, one per tree. A tree is matched by its owner
// and address; an entry keeps only a weak reference, so the cache never
// holds a tree alive and a freed tree's address can never be mistaken for
// a new one. Safe to share between threads: the lock guards the entry list
// only, never an inference.
class InferenceCache {
public:
  explicit InferenceCache(std::size_t capacity = 8) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The inference of `tree`, computed on the first request; nullptr for a
  // null tree.
  std::shared_ptr<const FileInference> infer(const std::shared_ptr<const parser::Node>& tree);

  // `models`: the tree's class models when the caller keeps them; null:
  // the engine builds its own.
  static std::shared_ptr<const FileInference> infer_uncached(const parser::Node& tree,
                                                             const std::vector<classes::ClassModel>* models = nullptr);

private:
  struct Entry {
    std::weak_ptr<const parser::Node> owner;
    const parser::Node* tree = nullptr;
    std::shared_ptr<const FileInference> inference;
  };
  std::shared_ptr<const FileInference> find(const std::shared_ptr<const parser::Node>& tree);

  std::size_t capacity_;
  std::mutex mu_;
  std::vector<Entry> entries_; // most recent last
};

} // namespace vandrel::semantic::types
