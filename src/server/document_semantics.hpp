// What the core keeps of each open document's latest accepted parse beside
// the document store: its symbol table, imports and type inference.
// Shared by the readers.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/types/inference_cache.hpp"

namespace vandrel::parser { class Node; }
namespace vandrel::semantic::classes { struct ClassModel; }
namespace vandrel::ide::completion::lexical { class LexicalGuards; }

namespace vandrel::server {

// One open document's symbol table, and its imports and whole-file type
// inference, for the tree they were built from. No request reads a parent
// map of the whole tree (a provider builds its own when it needs one), so
// none is built per keystroke. The table is built off the request threads
// after each accepted parse (the full diagnostics read it), or by the first
// reader that needs it before then; the imports, the class models and the
// inference only the first time a request asks for them, since
// most versions of a document being typed are never hovered or navigated,
// and kept for the requests that follow on the same tree. A document too
// large for inference per version (`infers` false) has none here: a reader
// computes its own.
struct DocumentSemantics {
  // Past this size a version's inference keeps a core busy for a while.
  static constexpr std::size_t kInferMaxBytes = 512 * 1024;

  std::shared_ptr<const parser::Node> tree;
  semantic::SymbolTable table;
  bool infers = true;
  // The text the tree was parsed from (null in a record made by hand); the
  // lexical guards read it.
  std::shared_ptr<const std::string> source;
  // The text's lexical guards, which only completion reads: made with the
  // table off the request threads, for a text no larger than
  // `kInferMaxBytes`, at the document's open and for the version after a
  // completion asked about it; null otherwise (completion builds its own).
  std::shared_ptr<const ide::completion::lexical::LexicalGuards> guards;

  // The tree's class models, made on the first call (by the background
  // build already for the versions it makes the guards for); null without
  // a tree.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models() const;
  // The class models when they are made already, else null.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models_if_made() const {
    std::lock_guard lock(mu_);
    return class_models_;
  }

  // The tree's inference, made on the first call; null when not `infers`.
  std::shared_ptr<const semantic::types::FileInference> inference() const {
    if (!infers || !tree) return nullptr;
    // The kept class models are the ones the inference would build again.
    return made_once(inference_, [&] {
      const auto models = class_models();
      return semantic::types::InferenceCache::infer_uncached(*tree, models.get());
    });
  }

  // The imports when gathered already, else null.
  const semantic::ImportTable* imports_if_made() const {
    std::lock_guard lock(mu_);
    return imports_.get();
  }

  // The tree's imports, gathered on the first call; they live as long as
  // this object.
  const semantic::ImportTable* imports() const {
    if (!tree) return nullptr;
    return made_once(imports_, [&] {
             return std::make_shared<const semantic::ImportTable>(semantic::ImportTable::gathered(*tree));
           }).get();
  }

 private:
  // `slot`'s value, made by `make` on the first call. No lock is held while
  // it is made: two first readers may both make it, and the first one kept
  // is the one every reader gets.
  template <class T, class Make>
  std::shared_ptr<const T> made_once(std::shared_ptr<const T>& slot, Make&& make) const {
    {
      std::lock_guard lock(mu_);
      if (slot) return slot;
    }
    std::shared_ptr<const T> made = make();
    std::lock_guard lock(mu_);
    if (!slot) slot = std::move(made);
    return slot;
  }

  mutable std::mutex mu_; // guards the three pointers only, never their making
  mutable std::shared_ptr<const semantic::types::FileInference> inference_;
  mutable std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models_;
  mutable std::shared_ptr<const semantic::ImportTable> imports_;
};

} // namespace vandrel::server
