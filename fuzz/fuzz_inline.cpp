// libFuzzer target for offline inline completion: the context preparation,
// the line recognisers on every prefix of every line, and the engine at
// every line end and at a position chosen by the input (past line ends
// too). Aborts when an item's range leaves its line or the engine offers
// more than it may.
#include "corpus/utf8_repair.hpp"
#include "ide/inline_rules/engine.hpp"
#include "ide/inline_rules/fragments.hpp"
#include "ide/inline_rules/line_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fuzz_inline_fail(const char* what, std::uint32_t line, std::uint32_t character) {
  std::fprintf(stderr, "%s at (%u,%u)\n", what, line, character);
  std::abort();
}

void fuzz_inline_recognisers(std::string_view prefix) {
  namespace ir = vandrel::ide::inline_rules;
  (void)ir::method_arrow_fragment(prefix);
  (void)ir::module_statement_fragment(prefix);
  (void)ir::return_expression_fragment(prefix);
  (void)ir::guard_condition_fragment(prefix);
  (void)ir::condition_expression_prefix(prefix);
  (void)ir::loop_binding_fragment(prefix);
  (void)ir::test_assertion_fragment(prefix);
  (void)ir::match_sub_declaration(prefix);
  (void)ir::last_keyword_index(prefix, "use ");
}

void fuzz_inline_at(std::string_view text, std::uint32_t line, std::uint32_t character) {
  namespace ir = vandrel::ide::inline_rules;
  const auto items = ir::get_inline_completions(text, line, character, {{"Data::Dumper", "Foo"}, {{"Foo", "bar"}}});
  if (items.size() > ir::kMaxInlineItems) fuzz_inline_fail("more than five items", line, character);
  for (const auto& item : items) {
    if (!item.range) continue;
    if (item.range->start_line != line || item.range->end_line != line ||
        item.range->start_character > item.range->end_character || item.range->end_character != character)
      fuzz_inline_fail("a range that is not the cursor's word", line, character);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  namespace ir = vandrel::ide::inline_rules;
  // The first two bytes choose a position; the rest is the document.
  const std::uint32_t pick_line = data[0];
  const std::uint32_t pick_character = data[1];
  std::string repaired;
  const std::string_view text =
      vandrel::corpus::as_valid_utf8(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), repaired);
  const auto lines = ir::normalized_lines(text);
  for (std::uint32_t line = 0; line < lines.size(); ++line) {
    const std::string_view l = lines[line];
    for (std::size_t cut = 0; cut <= l.size(); ++cut) fuzz_inline_recognisers(l.substr(0, cut));
    (void)ir::prepare_context(text, line, 0);
    fuzz_inline_at(text, line, static_cast<std::uint32_t>(l.size()));
  }
  fuzz_inline_at(text, pick_line % (static_cast<std::uint32_t>(lines.size()) + 1), pick_character);
  return 0;
}
