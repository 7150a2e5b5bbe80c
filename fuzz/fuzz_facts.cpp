// libFuzzer target for the semantic-fact extractors and the token under the
// cursor: every input parses, runs through every extractor twice (the facts
// must be equal) and every anchor and statement offset must lie inside the
// input; the cursor word must be a slice of its line.
#include "corpus/utf8_repair.hpp"
#include "parser/parse.hpp"
#include "workspace/extract/cursor.hpp"
#include "workspace/facts/file_fact_shard.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);
  using namespace vandrel::workspace;
  const auto outcome = vandrel::parser::parse(input);
  const auto first = facts::extract_file_facts("file:///fuzz.pl", 1, 1, outcome.tree, input);
  const auto second = facts::extract_file_facts("file:///fuzz.pl", 1, 1, outcome.tree, input);
  if (!(first.shard == second.shard) || first.imports != second.imports || first.use_lib != second.use_lib)
    fail("a second run gave other facts");
  for (const auto& a : first.shard.anchors)
    if (a.start > a.end || a.end > input.size() + 1) fail("anchor outside the input");
  for (const auto& i : first.imports)
    if (!i.statement || *i.statement > input.size()) fail("import outside the input");
  for (const auto& l : first.use_lib)
    if (!l.statement || *l.statement > input.size()) fail("use lib outside the input");

  // The cursor at a few positions derived from the input.
  for (std::uint32_t probe = 0; probe < 4 && size > 0; ++probe) {
    const std::uint32_t line = data[probe % size] % 8, character = data[(probe * 7 + 1) % size];
    if (const auto word = token_under_cursor(input, line, character)) {
      if (word->empty() || input.find(*word) == std::string_view::npos) fail("cursor word is not in the input");
    }
  }
  return 0;
}
