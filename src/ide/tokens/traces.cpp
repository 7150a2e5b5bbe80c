// The token-class finders and the chain.
#include "ide/tokens/traces.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::tokens {

namespace {

// Reports which of eleven token classes, tried in table order, is the first whose sample name in
// the text also stands in an encoded token answer. semantic_tokens_provider_trace drives it: for
// each row, token_class_candidate finds at most one span by plain text search, and
// candidate_is_live looks for that exact span and type in the answer. A hit yields the row's
// index; otherwise the trace carries one of two fallback reasons. A row's position here is its
// case number in token_class_candidate, so the two must be reordered together. The answer is only
// read.
constexpr std::array<TokenClassDescriptor, 11> kDescriptors = {{
    {"function", "subroutine_declaration", "source_backed_subroutine_declaration_live_token_match",
     "Semantic tokens used the source-backed compiler subroutine-declaration live slice because it matched the "
     "existing parser/HIR function token. No new semantic tokens were emitted.",
     "only source-backed compiler subroutine-declaration spans that exactly match existing live parser/HIR function "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, and unmatched "
     "compiler candidates remain blocked, fallback-only, or shadowed"},
    {"method", "method_declaration", "source_backed_method_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler method-declaration live trace because it matched the "
     "existing parser/HIR method token. No new semantic tokens were emitted.",
     "only source-backed compiler method-declaration spans that exactly match existing live parser/HIR method "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader method "
     "classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"macro", "phase_block_declaration", "source_backed_phase_block_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler phase-block declaration live trace because it matched the "
     "existing parser/HIR macro token. No new semantic tokens were emitted.",
     "only source-backed compiler phase-block declaration spans that exactly match existing live parser/HIR macro "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader macro "
     "classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"method", "method_call", "source_backed_method_call_live_token_match",
     "Semantic tokens exposed the source-backed compiler method-call live trace because it matched the existing "
     "parser/HIR method token. No new semantic tokens were emitted.",
     "only source-backed compiler method-call spans that exactly match existing live parser/HIR method tokens "
     "participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader method classes, "
     "and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"method", "self_method_call", "source_backed_self_method_call_live_token_match",
     "Semantic tokens exposed the source-backed compiler $self method-call live trace because it matched the "
     "existing parser/HIR method token. No new semantic tokens were emitted.",
     "only source-backed compiler $self method-call spans that exactly match existing live parser/HIR method tokens "
     "participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader receiver classes, "
     "and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"namespace", "package_declaration", "source_backed_package_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler package-declaration live trace because it matched the "
     "existing parser/HIR namespace token. No new semantic tokens were emitted.",
     "only source-backed compiler package-declaration spans that exactly match existing live parser/HIR namespace "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, and unmatched "
     "compiler candidates remain blocked, fallback-only, or shadowed"},
    {"variable", "field_declaration", "source_backed_field_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler field-declaration live trace because it matched the "
     "existing parser/HIR variable token. No new semantic tokens were emitted.",
     "only source-backed compiler field-declaration spans that exactly match existing live parser/HIR variable "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader variable "
     "classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"variable", "lexical_variable_declaration", "source_backed_lexical_variable_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler lexical-variable declaration live trace because it matched "
     "the existing parser/HIR variable token. No new semantic tokens were emitted.",
     "only source-backed compiler lexical-variable declaration spans that exactly match existing live parser/HIR "
     "variable tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader "
     "variable classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"variable", "lexical_variable_use", "source_backed_lexical_variable_use_live_token_match",
     "Semantic tokens exposed the source-backed compiler lexical-variable use live trace because it matched the "
     "existing parser/HIR variable token. No new semantic tokens were emitted.",
     "only source-backed compiler lexical-variable use spans that exactly match existing live parser/HIR variable "
     "tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader variable "
     "classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"variable", "our_variable_declaration", "source_backed_our_variable_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler our-variable declaration live trace because it matched the "
     "existing parser/HIR variable token. No new semantic tokens were emitted.",
     "only source-backed compiler our-variable declaration spans that exactly match existing live parser/HIR "
     "variable tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader "
     "variable classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
    {"variable", "state_variable_declaration", "source_backed_state_variable_declaration_live_token_match",
     "Semantic tokens exposed the source-backed compiler state-variable declaration live trace because it matched "
     "the existing parser/HIR variable token. No new semantic tokens were emitted.",
     "only source-backed compiler state-variable declaration spans that exactly match existing live parser/HIR "
     "variable tokens participate; generated/no-source, stale, dynamic-boundary, low-confidence, fallback, broader "
     "variable classes, and unmatched compiler candidates remain blocked, fallback-only, or shadowed"},
}};

// Used when at least one finder returned a span but the answer held none of them.
constexpr std::string_view kSpanNotLiveReason = "compiler_token_span_not_live";
constexpr std::string_view kSpanNotLiveMessage =
    "semantic tokens used the existing parser/HIR provider; the reviewed compiler token candidate did not match a "
    "live token span";
// Used when no finder returned a span at all.
constexpr std::string_view kNoClassReason = "no_compiler_token_class";
constexpr std::string_view kNoClassMessage =
    "semantic tokens used the existing parser/HIR provider; no reviewed source-backed compiler token class matched "
    "this request";

// ASCII only, with ":" included so that a qualified name such as Foo::Bar is one run of 8 bytes. A
// byte of a multi-byte character ends the name.
bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

bool is_sigil(char c) { return c == '$' || c == '%' || c == '@'; }

// Steps by whole code points, since Unicode white space can take several bytes. Returns
// text.size() when nothing else follows.
std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, at);
    if (!base::is_unicode_white_space(c.cp)) break;
    at += c.len;
  }
  return at;
}

// Returns `at` unchanged when no name character stands there; callers recognise an empty name by
// that.
std::size_t name_end(std::string_view text, std::size_t at) {
  while (at < text.size() && identifier_char(text[at])) ++at;
  return at;
}

// Folds the failures into one "no candidate" result: an empty range, as left by a missing name,
// and a span that from_byte_offsets rejects.
SemanticTokenShadowCandidate candidate(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end) return std::nullopt;
  const auto span = SemanticTokenShadowSpan::from_byte_offsets(text, start, end);
  if (!span.present) return std::nullopt;
  return span;
}

// The name right after the first `marker`, white space skipped or not.
SemanticTokenShadowCandidate name_after_first(std::string_view text, std::string_view marker, bool skip_space) {
  // Only the first occurrence counts. If no name follows it, as in "sub {", the result is empty
  // and later occurrences are not tried.
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t from = at + marker.size();
  // Without the skip the name must begin right behind the marker, so a second space after "sub "
  // gives an empty name.
  if (skip_space) from = skip_white_space(text, from);
  return candidate(text, from, name_end(text, from));
}

// A sigil and its name after white space from `at`.
std::optional<std::pair<std::size_t, std::size_t>> variable_name_after_marker(std::string_view text, std::size_t at) {
  at = skip_white_space(text, at);
  // The sigil must be the first thing after the white space, so a list such as "my ($x, $y)" gives
  // nothing.
  if (at >= text.size() || !is_sigil(text[at])) return std::nullopt;
  // The scan starts past the sigil, which is not a name character itself; an end of at + 1
  // therefore means a sigil without a name. The returned pair includes the sigil.
  const std::size_t end = name_end(text, at + 1);
  if (end == at + 1) return std::nullopt;
  return std::make_pair(at, end);
}

bool line_prefix_blank(std::string_view text, std::size_t at) {
  // Offset 0 is handled apart because at - 1 would wrap there and make rfind search the whole
  // text. In "a;\n  my $x" with `at` 5, the newline is at 2, the line starts at 3, and bytes 3 and
  // 4 are blank, so the result is true.
  const std::size_t line_start = at == 0 ? 0 : (text.rfind('\n', at - 1) == std::string_view::npos
                                                     ? 0
                                                     : text.rfind('\n', at - 1) + 1);
  std::size_t i = line_start;
  while (i < at) {
    const base::Utf8Char c = base::decode_utf8(text, i);
    if (!base::is_unicode_white_space(c.cp)) return false;
    i += c.len;
  }
  return true;
}

SemanticTokenShadowCandidate phase_block(std::string_view text) {
  // The order of the words decides, not their place in the text: a BEGIN further down is chosen
  // before an END near the top.
  for (std::string_view word : {"BEGIN", "UNITCHECK", "CHECK", "INIT", "END"}) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      // Both neighbours must be outside a name, which keeps CHECK from matching inside UNITCHECK.
      // An occurrence that fails is passed over and the search for the same word goes on.
      const bool clear_before = at == 0 || !identifier_char(text[at - 1]);
      const std::size_t after = at + word.size();
      const bool clear_after = after >= text.size() || !identifier_char(text[after]);
      if (clear_before && clear_after) return candidate(text, at, after);
    }
  }
  return std::nullopt;
}

// Takes the first "field " wherever it stands on its line; unlike the `my`, `our` and `state`
// declarations, no blank line prefix is asked for.
SemanticTokenShadowCandidate field_declaration(std::string_view text) {
  const std::size_t at = text.find("field ");
  if (at == std::string_view::npos) return std::nullopt;
  // 6 is the length of "field "; further white space before the sigil is allowed.
  const std::size_t from = skip_white_space(text, at + 6);
  if (from >= text.size() || !is_sigil(text[from])) return std::nullopt;
  const std::size_t end = name_end(text, from + 1);
  if (end == from + 1) return std::nullopt;
  return candidate(text, from, end);
}

SemanticTokenShadowCandidate lexical_declaration(std::string_view text) {
  const std::size_t at = text.find("my ");
  // Only the first "my " is examined, and it must open its line. In "  my $count = 0;" it is found
  // at 2, and the candidate is bytes 5 to 11, sigil included.
  if (at == std::string_view::npos || !line_prefix_blank(text, at)) return std::nullopt;
  const auto variable = variable_name_after_marker(text, at + 3);
  if (!variable) return std::nullopt;
  return candidate(text, variable->first, variable->second);
}

// Finds the first later use of the variable named by the first "my ". That declaration may stand
// anywhere on its line, which lexical_declaration does not accept.
SemanticTokenShadowCandidate lexical_use(std::string_view text) {
  const std::size_t at = text.find("my ");
  if (at == std::string_view::npos) return std::nullopt;
  const auto variable = variable_name_after_marker(text, at + 3);
  if (!variable) return std::nullopt;
  const std::string_view name = text.substr(variable->first, variable->second - variable->first);
  // The search begins at the end of the declared name, so the declaration is not taken for a use
  // of itself.
  for (std::size_t use = text.find(name, variable->second); use != std::string_view::npos;
       use = text.find(name, use + 1)) {
    const std::size_t after = use + name.size();
    // Only the right end needs a test, as the name opens with a sigil, which no identifier
    // contains. In "my $x = 1; $xy; $x" the match at 11 is refused because "y" follows, and the
    // one at 16 is returned.
    if (after >= text.size() || !identifier_char(text[after])) return candidate(text, use, after);
  }
  return std::nullopt;
}

SemanticTokenShadowCandidate line_start_declaration(std::string_view text, std::string_view marker) {
  // Goes through the occurrences until one opens its line and is followed by a variable; failing
  // either condition moves on to the next, where lexical_declaration would give up.
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    if (!line_prefix_blank(text, at)) continue;
    if (const auto variable = variable_name_after_marker(text, at + marker.size()))
      return candidate(text, variable->first, variable->second);
  }
  return std::nullopt;
}

} // namespace

const std::array<TokenClassDescriptor, 11>& token_class_descriptors() { return kDescriptors; }

// Gives one sample span per class, not all of them. The index is a row of kDescriptors, and one
// past the table yields no candidate.
SemanticTokenShadowCandidate token_class_candidate(std::string_view text, std::size_t index) {
  switch (index) {
    case 0: return name_after_first(text, "sub ", false);
    case 1: return name_after_first(text, "method ", false);
    case 2: return phase_block(text);
    // From here to case 5 white space may stand between marker and name; the two cases above
    // demand the name at once.
    case 3: return name_after_first(text, "$c->", true);
    case 4: return name_after_first(text, "$self->", true);
    case 5: return name_after_first(text, "package ", true);
    case 6: return field_declaration(text);
    case 7: return lexical_declaration(text);
    case 8: return lexical_use(text);
    case 9: return line_start_declaration(text, "our ");
    case 10: return line_start_declaration(text, "state ");
    default: return std::nullopt;
  }
}

bool candidate_is_live(const SemanticTokenShadowCandidate& found, const std::vector<EncodedToken>& answer,
                       const TokenClassDescriptor& descriptor) {
  // A token covers a single line, so a span across lines can match none. The test also guards the
  // width computed below, which is a difference of columns on one line.
  if (!found || found->start_line != found->end_line || found->start_column >= found->end_column) return false;
  const TokensLegend names = legend();
  // Searched directly instead of through index_of, whose 0 for an unknown name would pass as
  // "namespace" and could match such a token.
  const auto type = names.type_index.find(descriptor.live_token_type);
  if (type == names.type_index.end()) return false;
  const std::uint32_t length = found->end_column - found->start_column;
  // Walked in place: the answer of a large file holds many tokens.
  std::uint64_t line = 0;
  // 64-bit sums of the 32-bit deltas, so a long or odd answer does not wrap round to an earlier
  // position.
  std::uint64_t column = 0;
  for (const EncodedToken& t : answer) {
    line += t.delta_line;
    column = t.delta_line != 0 ? t.delta_start : column + t.delta_start;
    // Deltas are unsigned, so the line never goes down; once past the candidate's line no later
    // token can match.
    if (line > found->start_line) return false;
    if (line == found->start_line && column == found->start_column && t.length == length && t.type == type->second)
      return true;
  }
  return false;
}

// The empty first member marks that no class was matched. Both texts are copied into the trace, so
// the views need not outlive the call.
TokenTrace semantic_tokens_fallback_provider_trace(std::uint64_t token_count, std::string_view reason,
                                                   std::string_view user_message) {
  return TokenTrace{std::nullopt, std::string(reason), std::string(user_message), token_count};
}

TokenTrace semantic_tokens_provider_trace(std::string_view text, const std::vector<EncodedToken>& answer) {
  bool any_candidate = false;
  // The table order sets the priority, not the order in the text: if a package name and a
  // subroutine name are both live, row 0, the subroutine, is reported even when the package comes
  // first.
  for (std::size_t i = 0; i < kDescriptors.size(); ++i) {
    const SemanticTokenShadowCandidate found = token_class_candidate(text, i);
    // Remembered across the rows, because the fallback reason depends on whether any finder
    // succeeded, not just the last.
    any_candidate = any_candidate || found.has_value();
    // A match leaves reason and message empty; the index leads to the row that holds the texts for
    // the class.
    if (candidate_is_live(found, answer, kDescriptors[i])) return TokenTrace{i, {}, {}, answer.size()};
  }
  return any_candidate ? semantic_tokens_fallback_provider_trace(answer.size(), kSpanNotLiveReason, kSpanNotLiveMessage)
                       : semantic_tokens_fallback_provider_trace(answer.size(), kNoClassReason, kNoClassMessage);
}

} // namespace vandrel::ide::tokens
