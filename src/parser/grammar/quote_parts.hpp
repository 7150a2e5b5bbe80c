// Splitting the text of a whole quote-like token ("s{a}{b}g", "tr/a-z/A-Z/",
// "qr{x}i") into its parts. Pure functions over UTF-8 text: no parser state,
// no tokens; they allocate only their result strings.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::parser {

struct RegexParts {
  std::string pattern; // opener + body + closer (the closer even when it was missing)
  std::string body;
  std::string modifiers;
  std::size_t body_offset = 0; // byte offset of `body` within the token text
  bool operator==(const RegexParts&) const = default;
};
struct SubstitutionParts {
  std::string pattern; // the pattern body, without delimiters
  std::string replacement;
  std::string modifiers;
  std::size_t pattern_offset = 0; // byte offset of `pattern` within the token text
  bool operator==(const SubstitutionParts&) const = default;
};
struct TransliterationParts {
  std::string search;
  std::string replace;
  std::string modifiers;
  bool operator==(const TransliterationParts&) const = default;
};
struct DelimitedContent {
  std::string content;
  std::string_view rest; // the text after the closing delimiter
  bool found = false;
  bool operator==(const DelimitedContent&) const = default;
};

// Why a substitution or transliteration text could not be split.
struct QuotePartsError {
  enum class Kind : std::uint8_t {
    MissingDelimiter,
    InvalidDelimiter, // transliteration only; `character` is the delimiter
    MissingReplacement,
    MissingClosingDelimiter,
    InvalidModifier, // `character` is the modifier
  };
  Kind kind = Kind::MissingDelimiter;
  char32_t character = 0;
  bool operator==(const QuotePartsError&) const = default;
};
using SubstitutionPartsError = QuotePartsError;
using TransliterationPartsError = QuotePartsError;

// The closer of a paired opener ( [ { < ; any other character closes itself.
char32_t closing_delimiter_for(char32_t open);

// `m/a/i`, `qr{x}`, `/x/`: never fails; an unclosed body runs to the end.
RegexParts extract_regex_parts(std::string_view text);
base::Result<SubstitutionParts, SubstitutionPartsError> extract_substitution_parts_strict(std::string_view text);
base::Result<TransliterationParts, TransliterationPartsError> extract_transliteration_parts_strict(
    std::string_view text);
// The body after `open` up to its balancing `close` (backslash escapes and
// nesting honoured); not found when `text` does not start with `open` or the
// closer never comes.
DelimitedContent extract_delimited_content_strict(std::string_view text, char32_t open, char32_t close);
// The second part of an unpaired `s///` or `tr///` up to `close`, keeping
// quoted strings that hide a `close` intact.
DelimitedContent extract_unpaired_body_skip_strings(std::string_view text, char32_t close);
// Skips the white space and `#` comments between the two parts of a paired
// form; a text that does not start with white space is returned unchanged.
std::string_view skip_paired_replacement_gap(std::string_view text);

} // namespace vandrel::parser
