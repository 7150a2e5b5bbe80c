// `DocumentSnapshot`: one open document as a reader sees it, frozen. The
// store builds it once per change of the record (on the first read after
// it) and hands out shared references, so a request, a diagnostics run or a
// formatter works on it for as long as it likes without any lock, while
// edits go on replacing the stored record.
// Thread-safety: immutable after construction; any thread may read it.
#pragma once

#include "documents/document_state.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::documents {

struct DocumentSnapshot {
  std::int32_t version = 0;
  // The live counter (shared with the stored record) and its value when the
  // snapshot was taken: `generation->load() != generation_at` means the
  // document has moved on since.
  GenerationCounter generation;
  std::uint32_t generation_at = 0;
  SharedText text; // the stored record's
  base::Rope rope;
  SharedTree ast;
  std::vector<parser::ParseError> parse_errors;
  SharedLineStarts line_starts; // the stored record's
  DocumentTier tier = DocumentTier::Minimal;
  bool parse_pending = false;
  // What each recent change's tree kept of the one before: with
  // `statements_kept(reuse_log, generation, g, generation_at)` a reader that
  // last saw generation `g` of this counter finds the top-level statements
  // it need not redo.
  StatementReuseLog reuse_log;

  // True when the document was changed or closed after this snapshot.
  bool superseded() const { return generation && generation->load() != generation_at; }

  // `base::content_hash(text)`, worked out on first use: the caches keyed by
  // content ask for it on every request, and hashing a large text each time
  // cost more than the answer. Threads racing to fill it store the same value.
  std::uint64_t text_hash() const;

private:
  mutable std::atomic<std::uint64_t> text_hash_{0};
  mutable std::atomic<bool> text_hash_known_{false};
};

using SharedSnapshot = std::shared_ptr<const DocumentSnapshot>;

// A frozen copy of `doc` (its incremental state left out).
SharedSnapshot make_snapshot(const DocumentState& doc);

} // namespace vandrel::documents
