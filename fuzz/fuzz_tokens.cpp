// libFuzzer target for semantic tokens and inlay hints on arbitrary text:
// the whole-document tokens (sorted, disjoint, on an existing line, inside
// the legend), every range answer a subset of the whole, the token-class
// chain, and both hint producers (positions on existing lines). Aborts on
// the first broken rule.
#include "base/rope.hpp"
#include "corpus/utf8_repair.hpp"
#include "ide/hints/inlay_hints.hpp"
#include "ide/tokens/classify.hpp"
#include "ide/tokens/traces.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fuzz_tokens_fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tokens = vandrel::ide::tokens;
  namespace hints = vandrel::ide::hints;
  std::string repaired;
  const std::string_view input =
      vandrel::corpus::as_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size), repaired);
  const std::string text(input);
  const vandrel::base::Rope rope(text);
  const vandrel::base::LineStartsCache lines(rope);
  const vandrel::parser::ParseOutcome parsed = vandrel::parser::parse(text);

  const auto raw = tokens::classify_document(text, lines, &parsed.tree);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto& t = raw[i];
    if (t.length == 0 || t.type >= tokens::kTokenTypeNames.size()) fuzz_tokens_fail("empty token or unknown type");
    if (t.line >= lines.line_count()) fuzz_tokens_fail("token past the last line");
    if (i > 0) {
      const auto& p = raw[i - 1];
      if (t.line < p.line || (t.line == p.line && t.start < p.start + p.length)) fuzz_tokens_fail("unsorted or overlapping");
    }
  }
  const auto encoded = tokens::encode_raw_tokens_to_deltas(raw);
  if (tokens::decode_tokens(encoded) != raw) fuzz_tokens_fail("encoding does not decode");
  const std::uint32_t last = static_cast<std::uint32_t>(lines.line_count());
  std::size_t covered = 0;
  for (std::uint32_t line = 0; line <= last; line += 3) covered += tokens::tokens_in_range(encoded, {line, 0}, {line + 3, 0}).size();
  if (covered != raw.size()) fuzz_tokens_fail("ranges do not add up to the whole");
  (void)tokens::semantic_tokens_provider_trace(text, encoded);

  const hints::HintDocument doc{text, lines, parsed.tree};
  auto all = hints::parameter_hints_with_resolver(doc, std::nullopt, nullptr);
  for (const auto& hint : all)
    if (hint.position.line >= lines.line_count()) fuzz_tokens_fail("parameter hint past the last line");
  const auto types = hints::trivial_type_hints(doc, std::nullopt);
  for (const auto& hint : types)
    if (hint.position.line >= lines.line_count()) fuzz_tokens_fail("type hint past the last line");
  all.insert(all.end(), types.begin(), types.end());
  // A range's hints are exactly the whole document's that stand in it.
  const vandrel::base::WireRange window{{1, 2}, {3, 1}};
  auto ranged = hints::parameter_hints_with_resolver(doc, window, nullptr);
  const auto ranged_types = hints::trivial_type_hints(doc, window);
  ranged.insert(ranged.end(), ranged_types.begin(), ranged_types.end());
  std::size_t inside = 0;
  for (const auto& h : all) {
    const auto& p = h.position;
    if ((p.line > 1 || (p.line == 1 && p.character >= 2)) && (p.line < 3 || (p.line == 3 && p.character < 1))) ++inside;
  }
  if (inside != ranged.size()) fuzz_tokens_fail("range hints differ from the whole document's in the range");
  // A capped request is the whole list cut, whichever producer the cap falls in.
  for (const std::size_t limit : {std::size_t{1}, all.size() / 2, all.size()}) {
    hints::HintRequest request;
    request.limit = limit;
    const auto capped = hints::inlay_hints(doc, request, nullptr);
    if (capped.size() != std::min(limit, all.size()) || !std::equal(capped.begin(), capped.end(), all.begin()))
      fuzz_tokens_fail("a capped answer is not the first hints of the whole");
  }
  return 0;
}
