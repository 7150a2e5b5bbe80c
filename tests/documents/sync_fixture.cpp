#include "sync_fixture.hpp"

#include "lexer/data_section.hpp"

namespace vandrel::documents::testing {

FreshParse fresh_parse(const std::string& text) {
  parser::Parser parser(lexer::code_slice(text));
  auto parsed = parser.parse();
  FreshParse out;
  if (parsed) {
    out.ast = std::move(parsed.value());
    out.errors = std::move(parser.errors_);
  }
  return out;
}

} // namespace vandrel::documents::testing
