// The legend, overlap removal and the relative encoding.
#include "ide/tokens/legend.hpp"

#include <algorithm>
#include <limits>

#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace vandrel::ide::tokens {

namespace {

// Turns absolute tokens into the relative list sent on the wire and back again. A classified list
// goes through remove_overlapping_tokens and then encode_raw_tokens_to_deltas, and both put it in
// order with sort_tokens, whose key is this comparison. tokens_in_range makes the round trip: it
// decodes, filters and encodes again. Nothing is kept between calls.
bool token_before(const RawToken& a, const RawToken& b) {
  return a.line != b.line ? a.line < b.line : a.start < b.start;
}

// In document order, ties kept as given; most callers hand them over sorted.
void sort_tokens(std::vector<RawToken>& tokens) {
  // The sort must be stable: among tokens of equal start and length, overlap removal keeps the one
  // given first, so input order is a priority.
  if (!std::is_sorted(tokens.begin(), tokens.end(), token_before))
    std::stable_sort(tokens.begin(), tokens.end(), token_before);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

bool on_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at == text.size() || (at < text.size() && !base::is_utf8_continuation(static_cast<unsigned char>(text[at])));
}

} // namespace

// The 0 for an unknown name is also the index of "namespace"; a caller that must tell the two
// apart has to search type_index itself.
std::uint32_t TokensLegend::index_of(std::string_view type_name) const {
  const auto it = type_index.find(type_name);
  return it == type_index.end() ? 0 : it->second;
}

TokensLegend legend() {
  TokensLegend l;
  l.token_types.assign(kTokenTypeNames.begin(), kTokenTypeNames.end());
  l.token_modifiers.assign(kTokenModifierNames.begin(), kTokenModifierNames.end());
  for (std::uint32_t i = 0; i < kTokenTypeNames.size(); ++i) l.type_index.emplace(kTokenTypeNames[i], i);
  return l;
}

std::vector<RawToken> remove_overlapping_tokens(std::vector<RawToken> tokens) {
  sort_tokens(tokens);
  std::vector<RawToken> kept;
  kept.reserve(tokens.size());
  for (const RawToken& token : tokens) {
    if (kept.empty()) {
      kept.push_back(token);
      continue;
    }
    RawToken& last = kept.back();
    // Widened to 64 bits so that start plus length cannot wrap. A token from 4 with length 3 ends
    // at 7: one starting at 7 is kept beside it, one starting at 6 with length 5 replaces it.
    const std::uint64_t last_end = std::uint64_t{last.start} + last.length;
    if (token.line != last.line || token.start >= last_end) kept.push_back(token);
    else if (token.length > last.length) last = token;
  }
  return kept;
}

std::vector<EncodedToken> encode_raw_tokens_to_deltas(std::vector<RawToken> tokens) {
  // Overlap removal hands them over sorted already.
  sort_tokens(tokens);
  std::vector<EncodedToken> out;
  out.reserve(tokens.size());
  std::uint32_t previous_line = 0;
  std::uint32_t previous_start = 0;
  for (const RawToken& t : tokens) {
    EncodedToken e;
    // The start is relative only within a line. Tokens at (2,4), (2,10) and (5,1) become (2,4),
    // (0,6) and (3,1).
    if (t.line == previous_line) {
      e.delta_line = 0;
      e.delta_start = t.start >= previous_start ? t.start - previous_start : 0;
    } else {
      e.delta_line = t.line >= previous_line ? t.line - previous_line : 0;
      e.delta_start = t.start;
    }
    e.length = t.length;
    e.type = t.type;
    e.modifiers = t.modifiers;
    out.push_back(e);
    previous_line = t.line;
    previous_start = t.start;
  }
  return out;
}

std::vector<RawToken> decode_tokens(const std::vector<EncodedToken>& encoded) {
  std::vector<RawToken> out;
  out.reserve(encoded.size());
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  for (const EncodedToken& e : encoded) {
    line = saturating_add(line, e.delta_line);
    // A new line restarts the column count, so the start is then absolute; on the same line it
    // adds to the previous token's start.
    column = e.delta_line != 0 ? e.delta_start : saturating_add(column, e.delta_start);
    out.push_back({line, column, e.length, e.type, e.modifiers});
  }
  return out;
}

std::vector<EncodedToken> tokens_in_range(const std::vector<EncodedToken>& encoded, TokenPosition start,
                                          TokenPosition end) {
  const auto before = [](std::uint32_t line, std::uint32_t column, TokenPosition p) {
    return line != p.line ? line < p.line : column < p.column;
  };
  std::vector<RawToken> kept;
  // Filtering works on absolute positions, because a delta loses its meaning once the token before
  // it is dropped. With tokens at (1,5) and (1,9) and a range from (1,6), the second is encoded as
  // (1,9), not (0,4).
  for (const RawToken& t : decode_tokens(encoded)) {
    if (!before(t.line, t.start, start) && before(t.line, t.start, end)) kept.push_back(t);
  }
  // Already in order: the encoder's sort keeps it.
  return encode_raw_tokens_to_deltas(std::move(kept));
}

SemanticTokenShadowSpan SemanticTokenShadowSpan::from_byte_offsets(std::string_view text, std::size_t start,
                                                                   std::size_t end) {
  SemanticTokenShadowSpan span;
  // Together these two tests also put start inside the text, so the boundary checks below get
  // valid offsets.
  if (start >= end || end > text.size()) return span;
  if (!on_char_boundary(text, start) || !on_char_boundary(text, end)) return span;
  const base::LineCol from = base::offset_to_utf16_line_col(text, start);
  const base::LineCol to = base::offset_to_utf16_line_col(text, end);
  span.present = true;
  span.start_line = from.line;
  span.start_column = from.column;
  span.end_line = to.line;
  span.end_column = to.column;
  return span;
}

} // namespace vandrel::ide::tokens
