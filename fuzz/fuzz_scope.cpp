// libFuzzer target for per-file analysis: extracts the symbol table, runs the
// scope analyzer, builds the parent map and asks for the declaration and the
// symbol under the cursor at many offsets. Aborts on a span out of range or
// one that cuts a UTF-8 sequence; a crash or hang is a failure of its own.
#include "corpus/utf8_repair.hpp"
#include "parser/parse.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

bool on_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

void check(std::string_view text, vandrel::base::ByteSpan span, const char* what) {
  if (span.start > span.end || span.end > text.size() || !on_boundary(text, span.start) || !on_boundary(text, span.end)) {
    std::fprintf(stderr, "%s spans %zu..%zu in a text of %zu bytes\n", what, span.start, span.end, text.size());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Documents reach the analysis as valid UTF-8, as in the server.
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);
  auto outcome = vandrel::parser::parse(input);
  if (outcome.fatal) return 0;
  auto tree = std::make_shared<const vandrel::parser::Node>(std::move(outcome.tree));

  const vandrel::semantic::SymbolTable table = vandrel::semantic::extract_symbols(input, *tree);
  for (const auto& [name, symbols] : table.symbols)
    for (const auto& symbol : symbols) check(input, symbol.location, "symbol");
  for (const auto& [name, references] : table.references)
    for (const auto& reference : references) check(input, reference.location, "reference");

  const auto pragmas = vandrel::perl::PragmaTracker::build(*tree);
  for (const auto& issue : vandrel::semantic::ScopeAnalyzer{}.analyze(*tree, input, pragmas)) check(input, issue.range, "issue");

  vandrel::semantic::ParentMap parents;
  vandrel::semantic::DeclarationProvider::build_parent_map(*tree, parents);
  vandrel::semantic::DeclarationProvider provider(tree, std::string(input), "file:///fuzz.pl", 0, &parents);
  const std::size_t step = input.size() / 64 + 1;
  for (std::size_t offset = 0; offset <= input.size(); offset += step) {
    if (const auto links = provider.find_declaration(offset, 0))
      for (const auto& link : *links) {
        check(input, link.origin_selection_range, "origin");
        check(input, link.target_range, "target");
        check(input, link.target_selection_range, "selection");
      }
    const std::string package = vandrel::semantic::package_in_node(*tree, offset, "main");
    (void)vandrel::semantic::symbol_at_cursor_with_source(*tree, offset, package, input);
  }
  return 0;
}
