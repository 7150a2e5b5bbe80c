// The public entry point over the internal `Parser`, and the salvage summary
// of an outcome.
#include "parser/parse.hpp"

#include "parser/grammar/parser.hpp"
#include "parser/stream/token_stream.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vandrel::parser {

ParseOutcome parse(std::string_view text, const ParseOptions& options) {
  Parser parser(text, options.cancellation_flag);
  auto result = parser.parse();
  ParseOutcome outcome;
  outcome.errors = std::move(parser.errors_);
  if (result) {
    outcome.tree = std::move(result.value());
  } else {
    // The statement loops pass fatal errors up instead of recording them, so
    // this one is not listed yet.
    outcome.errors.push_back(result.error());
    outcome.fatal = std::move(result.error());
    outcome.tree = Node(base::ByteSpan{0, 0}, kinds::Program{});
  }
  outcome.read_to_end_at = parser.tokens_.lexer_.read_to_end_at();
  return outcome;
}

TokenScan scan_parser_tokens(std::string_view text) {
  TokenScan scan;
  TokenStream stream(text);
  while (true) {
    auto token = stream.next();
    if (!token) {
      scan.complete = false;
      break;
    }
    if (token->kind == lexer::TokenKind::Eof) break;
    scan.tokens.push_back(*token);
  }
  return scan;
}

RecoverySalvageProfile RecoverySalvageProfile::from_parse(const ParseOutcome& outcome) {
  RecoverySalvageProfile profile;
  profile.error_count = outcome.errors.size();
  profile.recovered_count = static_cast<std::size_t>(std::count_if(
      outcome.errors.begin(), outcome.errors.end(), [](const ParseError& e) { return e.is<ParseError::Recovered>(); }));
  profile.terminated_early = outcome.fatal.has_value();

  walk(outcome.tree, [&profile](const Node& node) {
    if (const auto* error = node.kind.get_if<kinds::Error>()) {
      if (profile.error_node_count < std::numeric_limits<std::size_t>::max()) ++profile.error_node_count;
      // Strictly smaller, so that of equal offsets the first node met wins.
      if (!profile.first_error_message || node.location.start < profile.first_error_offset) {
        profile.first_error_offset = node.location.start;
        profile.first_error_message = error->text();
      }
    }
  });
  return profile;
}

} // namespace vandrel::parser
