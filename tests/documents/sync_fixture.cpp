/*
 * Parses the code part of a text afresh; a fatal parse leaves the result with a default tree and
 * no errors.
 */
#include "sync_fixture.hpp"

#include "lexer/data_section.hpp"

namespace vandrel::documents::testing {

FreshParse fresh_parse(const std::string& text) {
  parser::ParseOutcome parsed = parser::parse(lexer::code_slice(text));
  FreshParse out;
  if (!parsed.fatal) {
    out.ast = std::move(parsed.tree);
    out.errors = std::move(parsed.errors);
  }
  return out;
}

} // namespace vandrel::documents::testing
