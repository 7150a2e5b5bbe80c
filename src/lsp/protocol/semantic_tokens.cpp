// Semantic-token answers and records.
#include "lsp/protocol/semantic_tokens.hpp"

#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

namespace {

// The largest value, 4294967295, has ten digits, so twelve bytes are enough and the conversion's
// error code needs no check. to_chars writes no terminator, hence the append by end pointer.
void append_number(std::string& out, std::uint32_t n) {
  char buffer[12];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, done.ptr);
}

} // namespace

JsonBox semantic_tokens_result(const std::vector<ide::tokens::EncodedToken>& tokens) {
  std::string text;
  // Sixteen bytes a token is an estimate for five short numbers and their commas, such as
  // "0,4,10,12,0," with twelve. Longer numbers only make the string grow.
  text.reserve(16 + tokens.size() * 16);
  text += "{\"data\":[";
  // The flag spans both loops, so commas also fall between tokens: two tokens give ten numbers and
  // nine commas, and none give {"data":[]}.
  bool first = true;
  for (const auto& t : tokens) {
    // Clients read the flat array by position, so these five must keep the protocol's order.
    for (const std::uint32_t n : {t.delta_line, t.delta_start, t.length, t.type, t.modifiers}) {
      if (!first) text += ',';
      first = false;
      append_number(text, n);
    }
  }
  text += "]}";
  return JsonBox::from_text(std::move(text));
}

// Fills the fields common to both outcomes, then those of one branch.
nlohmann::json semantic_tokens_trace_record(const ide::tokens::TokenTrace& trace) {
  nlohmann::json r = {
      {"provider", "semantic_tokens"},
      {"provider_action", "textDocument/semanticTokens/full"},
      {"freshness", "fresh"},
      {"dynamic_boundary", false},
      {"live_provider_result_kind", "semantic_token_data"},
      {"live_provider_result_count", trace.token_count},
      {"no_live_token_output_change", true},
  };
  if (trace.matched_class) {
    // `matched_class` is a subscript into the descriptor table, so it must be one that this table
    // holds.
    const auto& d = ide::tokens::token_class_descriptors()[*trace.matched_class];
    r["decision"] = "acted";
    r["reason"] = "source_backed_compiler_token_live_slice";
    r["fact_source"] = "compiler_fact";
    r["confidence"] = "high";
    r["source_backed"] = true;
    r["source_backed_state"] = d.source_backed_state;
    r["fallback_state"] = "none";
    r["live_cutover"] = "partial_live_source_backed_compiler_token";
    r["compiler_token_class"] = d.compiler_token_class;
    r["live_token_type"] = d.live_token_type;
    r["live_token_match_count"] = 1;
    r["user_message"] = d.user_message;
    r["claim_boundary"] = d.claim_boundary;
    // Returning here keeps the fallback values below from overwriting the matched ones.
    return r;
  }
  // The fallback record has no "live_token_type" or "live_token_match_count"; a reader must expect
  // them to be absent.
  r["decision"] = "fallback";
  r["reason"] = trace.reason;
  r["fact_source"] = "parser_syntax";
  r["confidence"] = "medium";
  r["source_backed"] = false;
  r["source_backed_state"] = "compiler_token_live_slice_not_proven";
  r["fallback_state"] = "legacy_provider";
  r["live_cutover"] = "fallback_only";
  r["compiler_token_class"] = "reviewed_scoped_token_class";
  r["user_message"] = trace.user_message;
  r["claim_boundary"] =
      "parser/HIR semantic tokens remain the fallback for requests without a source-backed compiler token span "
      "matching existing live output; no compiler-backed token expansion";
  return r;
}

} // namespace vandrel::lsp::protocol
