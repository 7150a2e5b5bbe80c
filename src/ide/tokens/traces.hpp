// What a full semantic-token answer rests on, for the provider-decision
// receipt: eleven reviewed token classes (subroutine declaration, method
// declaration, phase block, method call on `$c`, on `$self`, package,
// class field, lexical declaration, lexical use, `our` and `state`
// declarations) are looked for in order by plain text scans; the first whose
// candidate span the answer already holds with the class's type names the
// source. Only reads the answer; never changes a token. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/tokens/legend.hpp"

namespace vandrel::ide::tokens {

struct TokenClassDescriptor {
  std::string_view live_token_type;
  std::string_view compiler_token_class;
  std::string_view source_backed_state;
  std::string_view user_message;
  std::string_view claim_boundary;
};

// The eleven classes, in the order they are tried.
const std::array<TokenClassDescriptor, 11>& token_class_descriptors();

// One candidate occurrence of a class: absent, or a span of the text.
using SemanticTokenShadowCandidate = std::optional<SemanticTokenShadowSpan>;

// The receipt's facts: a class matched (`matched_class` is its index in
// the descriptors), or the fallback with its reason and message.
struct TokenTrace {
  std::optional<std::size_t> matched_class;
  std::string reason;       // fallback only
  std::string user_message; // fallback only
  std::uint64_t token_count = 0;
  friend bool operator==(const TokenTrace&, const TokenTrace&) = default;
};

inline constexpr std::string_view kNoAstReason = "no_ast_available";
inline constexpr std::string_view kNoAstMessage =
    "no live AST was available; parser/HIR semantic-token provider returned no tokens";

// The chain over a document's text and its encoded answer.
TokenTrace semantic_tokens_provider_trace(std::string_view text, const std::vector<EncodedToken>& answer);
TokenTrace semantic_tokens_fallback_provider_trace(std::uint64_t token_count, std::string_view reason,
                                                   std::string_view user_message);

// The candidate of class `index` (0-based, in descriptor order).
SemanticTokenShadowCandidate token_class_candidate(std::string_view text, std::size_t index);

// Whether the answer holds a token of the descriptor's type exactly over
// the candidate's span.
bool candidate_is_live(const SemanticTokenShadowCandidate& candidate, const std::vector<EncodedToken>& answer,
                       const TokenClassDescriptor& descriptor);

} // namespace vandrel::ide::tokens
