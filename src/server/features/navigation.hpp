// The records of the core's navigation calls: definition, declaration, type
// definition, implementation and references.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/wire_location.hpp"
#include "documents/document_snapshot.hpp"
#include "ide/navigation/declaration.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server {

// How long a request waits for the background build of its tree's symbol
// table and types: that build is under way already, and the request would
// otherwise make the same again beside it.
inline constexpr std::chrono::milliseconds kSemanticsWait{500};

struct DocumentSemantics;

// A request's hold on the semantics of its document's tree (symbol table,
// imports, class models, inference), taken when one of its steps first
// reads them: a step that may wait lets the build under way finish
// (bounded), one that may not takes what is ready now. Shared by the
// request's own callbacks.
class DeferredSemantics {
 public:
  using Fetch = std::function<std::shared_ptr<const DocumentSemantics>(std::chrono::milliseconds wait)>;
  explicit DeferredSemantics(Fetch fetch) : fetch_(std::move(fetch)) {}

  // The semantics of this very tree; null when none is ready (or, with
  // `wait`, none came within the bound).
  std::shared_ptr<const DocumentSemantics> get(bool wait) {
    {
      std::lock_guard lock(mu_);
      if (held_ || (waited_ && wait) || !fetch_) return held_;
    }
    // No lock of ours is held while the build is waited for.
    auto found = fetch_(wait ? kSemanticsWait : std::chrono::milliseconds(0));
    std::lock_guard lock(mu_);
    if (!held_) held_ = std::move(found);
    waited_ = waited_ || wait;
    return held_;
  }

 private:
  std::mutex mu_;
  Fetch fetch_;
  std::shared_ptr<const DocumentSemantics> held_;
  bool waited_ = false;
};

struct ReferencesQuery {
  PositionQuery at;
  bool include_declaration = true;
};

// The sites found, and how: the tier that answered, the index's state and
// the time the lookup took (for the provider's decision receipt).
struct ReferencesAnswer {
  std::vector<base::WireLocation> locations;
  std::string tier = "empty";       // "semantic_source_backed", "workspace_exact", ...
  std::string index_state = "none"; // "full", "partial", "none"
  std::size_t index_result_count = 0;
  std::size_t text_result_count = 0;
  std::uint64_t latency_us = 0;
};

// A navigation request's document, frozen, with the cursor as a byte offset.
struct NavigationRequest {
  std::string uri;
  documents::SharedSnapshot doc;
  std::size_t offset = 0;
  base::WirePosition position;
};

// A type definition: the engine's answer; `open` false when the document
// is not open (nothing was looked at).
struct TypeDefinitionResult {
  bool open = false;
  ide::navigation::TypeDefinitionAnswer answer;
};

} // namespace vandrel::server
