// The semantic-token vocabulary and its last steps: the legend (the ordered
// type and modifier names the capabilities advertise), `RawToken` (one
// classified token before encoding), overlap removal and the protocol's
// relative encoding. Pure values and functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::ide::tokens {

// Wire order: an index into this list is the token type on the wire.
inline constexpr std::array<std::string_view, 24> kTokenTypeNames = {
    "namespace", "type",     "class",    "interface", "enum",       "enumMember",          "typeParameter",
    "function",  "method",   "property", "macro",     "variable",   "parameter",           "keyword",
    "modifier",  "comment",  "string",   "number",    "regexp",     "operator",            "sql_string",
    "sql_heredoc_keyword",   "json_heredoc_key",      "label"};

// Modifier index i is bit i of a token's modifier set.
inline constexpr std::array<std::string_view, 13> kTokenModifierNames = {
    "declaration", "definition",    "readonly",       "static",        "deprecated",
    "abstract",    "async",         "modification",   "documentation", "defaultLibrary",
    "scalarVariable", "arrayVariable", "hashVariable"};

// The type indices the classifiers produce.
enum class TokenKind : std::uint32_t {
  Namespace = 0,
  Class = 2,
  Function = 7,
  Method = 8,
  Macro = 10,
  Variable = 11,
  Keyword = 13,
  Comment = 15,
  String = 16,
  Number = 17,
  Regexp = 18,
  Operator = 19,
  SqlString = 20,
  SqlHeredocKeyword = 21,
  JsonHeredocKey = 22,
  Label = 23,
};

// Modifier bits.
namespace modifier {
inline constexpr std::uint32_t kDeclaration = 1;
inline constexpr std::uint32_t kDefinition = 2;
inline constexpr std::uint32_t kReadonly = 4;
inline constexpr std::uint32_t kModification = 128;
inline constexpr std::uint32_t kDefaultLibrary = 512;
inline constexpr std::uint32_t kScalarVariable = 1024;
inline constexpr std::uint32_t kArrayVariable = 2048;
inline constexpr std::uint32_t kHashVariable = 4096;
} // namespace modifier

struct TokensLegend {
  std::vector<std::string_view> token_types;
  std::vector<std::string_view> token_modifiers;
  std::unordered_map<std::string_view, std::uint32_t> type_index;

  // The index of a type name; 0 for a name the legend lacks.
  std::uint32_t index_of(std::string_view type_name) const;
};

// A fresh legend, built from the two name lists.
TokensLegend legend();

// One token on one line: columns and length in UTF-16 code units.
struct RawToken {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::uint32_t modifiers = 0;
  friend bool operator==(const RawToken&, const RawToken&) = default;
};

// The protocol's relative form of one token.
struct EncodedToken {
  std::uint32_t delta_line = 0;
  std::uint32_t delta_start = 0;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::uint32_t modifiers = 0;
  friend bool operator==(const EncodedToken&, const EncodedToken&) = default;
};

// Sorted by (line, start), stable; each token compared with the last kept
// one only: of two that overlap on a line the strictly longer survives (in
// the earlier one's place), else the earlier.
std::vector<RawToken> remove_overlapping_tokens(std::vector<RawToken> tokens);

// Sorted as above, then each token relative to the one before it (the first
// relative to line 0, column 0). One encoded token per input token.
std::vector<EncodedToken> encode_raw_tokens_to_deltas(std::vector<RawToken> tokens);

// The absolute tokens of an encoded list (sums saturate at 2^32 - 1).
std::vector<RawToken> decode_tokens(const std::vector<EncodedToken>& encoded);

// The tokens of an encoded answer that start in [start, end) (positions
// compared by line, then column; a token is kept or dropped whole), encoded
// again, the first relative to line 0, column 0.
struct TokenPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};
std::vector<EncodedToken> tokens_in_range(const std::vector<EncodedToken>& encoded, TokenPosition start,
                                          TokenPosition end);

// A byte span of a text as two protocol positions; `present` is false for
// an empty or reversed span, one past the text, or ends inside a character.
struct SemanticTokenShadowSpan {
  bool present = false;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;

  static SemanticTokenShadowSpan from_byte_offsets(std::string_view text, std::size_t start, std::size_t end);
  friend bool operator==(const SemanticTokenShadowSpan&, const SemanticTokenShadowSpan&) = default;
};

} // namespace vandrel::ide::tokens
