// Splitting the text of a whole quote-like token ("s{a}{b}g", "tr/a-z/A-Z/",
// "qr{x}i") into its parts. Pure functions over text.
#include "parser/parser.hpp"

namespace vandrel::parser {

RegexParts extract_regex_parts(std::string_view text) {
  (void)text;
  return {};
}

base::Result<SubstitutionParts, SubstitutionPartsError> extract_substitution_parts_strict(std::string_view text) {
  (void)text;
  return base::Err{SubstitutionPartsError{}};
}

base::Result<TransliterationParts, TransliterationPartsError> extract_transliteration_parts_strict(
    std::string_view text) {
  (void)text;
  return base::Err{TransliterationPartsError{}};
}

DelimitedContent extract_delimited_content_strict(std::string_view text, char32_t open, char32_t close) {
  (void)open;
  (void)close;
  return {{}, text, false};
}

DelimitedContent extract_unpaired_body_skip_strings(std::string_view text, char32_t close) {
  (void)close;
  return {{}, text, false};
}

std::string_view skip_paired_replacement_gap(std::string_view text) {
  return text;
}

} // namespace vandrel::parser
