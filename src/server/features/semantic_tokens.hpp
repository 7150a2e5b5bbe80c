// The records of the semantic-token calls: the encoded tokens of a whole
// document with the receipt's facts, and how long they took.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ide/tokens/legend.hpp"
#include "ide/tokens/traces.hpp"

namespace vandrel::server {

struct SemanticTokensAnswer {
  std::shared_ptr<const std::vector<ide::tokens::EncodedToken>> data; // never null
  ide::tokens::TokenTrace trace;
  // The time the answer took, trace included.
  std::chrono::nanoseconds elapsed{0};
};

// The answer for no document or no tree: no tokens, the fallback trace.
SemanticTokensAnswer no_tree_semantic_tokens();

} // namespace vandrel::server
