// Constructors and the deep copy of `DocumentState`.
#include "documents/document_state.hpp"

namespace vandrel::documents {

std::string_view document_tier_name(DocumentTier tier) {
  switch (tier) {
  case DocumentTier::Minimal: return "minimal";
  case DocumentTier::Partial: return "partial";
  case DocumentTier::Full: return "full";
  }
  return "minimal";
}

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
  return copy;
}

DocumentTier tier_for(const SharedTree& ast, const std::vector<parser::ParseError>& errors) {
  if (!ast) return DocumentTier::Minimal;
  return errors.empty() ? DocumentTier::Full : DocumentTier::Partial;
}

GenerationCounter new_generation_counter() { return std::make_shared<std::atomic<std::uint32_t>>(0); }

DocumentState minimal_state(std::string text, std::int32_t version) {
  base::Rope rope(text);
  return minimal_state_from_rope(std::move(rope), std::move(text), version, new_generation_counter());
}

DocumentState minimal_state_from_rope(base::Rope rope, std::string text, std::int32_t version,
                                      GenerationCounter generation) {
  DocumentState s;
  s.line_starts = base::LineStartsCache(rope);
  s.rope = std::move(rope);
  s.text = std::move(text);
  s.version = version;
  s.generation = std::move(generation);
  s.tier = DocumentTier::Minimal;
  return s;
}

} // namespace vandrel::documents
