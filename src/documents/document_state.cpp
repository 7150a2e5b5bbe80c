// Constructors and the deep copy of `DocumentState`.
#include "documents/document_state.hpp"

#include <algorithm>

namespace vandrel::documents {

std::string_view document_tier_name(DocumentTier tier) {
  switch (tier) {
  case DocumentTier::Minimal: return "minimal";
  case DocumentTier::Partial: return "partial";
  case DocumentTier::Full: return "full";
  }
  return "minimal";
}

// Members not listed here keep their defaults: the copy has no incremental state, so its
// `incremental_tree_lent` stays false. A field added to the record is missing from copies until it
// is listed here.
DocumentState DocumentState::deep_copy() const {
  DocumentState copy;
  copy.text = text;
  copy.rope = rope;
  copy.version = version;
  copy.generation = generation;
  copy.ast = ast;
  copy.parse_errors = parse_errors;
  copy.line_starts = line_starts;
  copy.tier = tier;
  copy.parse_pending = parse_pending;
  copy.reuse_log = reuse_log;
  copy.no_data_marker = no_data_marker;
  return copy;
}

namespace {
// Steps a log keeps: a reader more changes behind redoes the whole tree.
constexpr std::size_t kReuseSteps = 64;
} // namespace

// With `from` 3 and `to` 5 the search stops at step 4, and the loop composes steps 4 and 5 and
// returns at 5. Had the log ended at 4, or gone from 4 to 6, the loop would stop short and the
// answer would be none.
std::optional<perl::StatementReuse> statements_kept(const StatementReuseLog& log, const GenerationCounter& counter,
                                                    std::uint32_t from, std::uint32_t to) {
  // `from < to` also means that `from + 1` below cannot wrap.
  if (!log || !counter || from >= to) return std::nullopt;
  const std::vector<ReuseStep>& steps = *log;
  auto it = std::find_if(steps.begin(), steps.end(), [&](const ReuseStep& s) {
    return s.generation == from + 1 && s.counter == counter.get();
  });
  std::optional<perl::StatementReuse> kept;
  for (std::uint32_t next = from + 1; it != steps.end() && it->generation == next && it->counter == counter.get();
       ++it, ++next) {
    kept = kept ? perl::compose(*kept, it->reuse) : it->reuse;
    if (next == to) return kept;
  }
  return std::nullopt;
}

// Builds a new vector, as snapshots may still be reading the old one. A log of 64 steps loses its
// oldest and keeps 63 before the new one; a log of 10 grows to 11.
StatementReuseLog with_step(const StatementReuseLog& log, ReuseStep step) {
  auto steps = std::make_shared<std::vector<ReuseStep>>();
  if (log) {
    const std::size_t keep = std::min(log->size(), kReuseSteps - 1);
    steps->reserve(keep + 1);
    steps->assign(log->end() - static_cast<std::ptrdiff_t>(keep), log->end());
  }
  steps->push_back(step);
  return steps;
}

DocumentTier tier_for(const SharedTree& ast, const std::vector<parser::ParseError>& errors) {
  if (!ast) return DocumentTier::Minimal;
  return errors.empty() ? DocumentTier::Full : DocumentTier::Partial;
}

GenerationCounter new_generation_counter() { return std::make_shared<std::atomic<std::uint32_t>>(0); }

DocumentState minimal_state(std::string text, std::int32_t version) {
  // Built before the call below moves `text` away.
  base::Rope rope(text);
  return minimal_state_from_rope(std::move(rope), std::move(text), version, new_generation_counter());
}

DocumentState minimal_state_from_rope(base::Rope rope, std::string text, std::int32_t version,
                                      GenerationCounter generation) {
  DocumentState s;
  // Worked out while `rope` still holds the text: the next line moves it into the record.
  s.line_starts = base::LineStartsCache(rope);
  s.rope = std::move(rope);
  s.text = std::move(text);
  s.version = version;
  s.generation = std::move(generation);
  s.tier = DocumentTier::Minimal;
  return s;
}

} // namespace vandrel::documents
