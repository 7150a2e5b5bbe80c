// libFuzzer target for the editor aids on arbitrary text: colour detection,
// selection ranges, linked editing, on-type indentation, inline values,
// document links, code lenses and highlights. Aborts when a selection range
// does not hold the cursor or its predecessor, when linked ranges hold
// different texts, when an inline value is not the text it names, or when
// anything points outside the input.
#include "corpus/utf8_repair.hpp"
#include "ide/editing/colors.hpp"
#include "ide/editing/highlights.hpp"
#include "ide/editing/inline_values.hpp"
#include "ide/editing/linked_editing.hpp"
#include "ide/editing/on_type.hpp"
#include "ide/editing/selection_ranges.hpp"
#include "ide/lens/code_lens.hpp"
#include "ide/links/document_links.hpp"
#include "parser/parse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fuzz_editing_fail(const char* what, std::size_t offset) {
  std::fprintf(stderr, "%s at %zu\n", what, offset);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vandrel::ide;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = vandrel::corpus::repair_utf8(raw);

  (void)editing::detect_colors(text);
  (void)links::compute_links("file:///f.pl", text);
  (void)lens::text_code_lenses(text, "file:///f.t");

  const std::size_t step = text.size() > 64 ? text.size() / 64 : 1;
  for (std::size_t o = 0; o <= text.size(); o += step) {
    const auto chain = editing::selection_chain(text, o);
    if (chain.empty()) fuzz_editing_fail("empty selection chain", o);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto [s, e] = chain[i];
      if (s > o || e < o || e > text.size()) fuzz_editing_fail("selection range misses the cursor", o);
      if (i > 0 && (s > chain[i - 1].first || e < chain[i - 1].second)) fuzz_editing_fail("selection not nested", o);
    }
    const auto linked = editing::linked_editing_ranges(text, o);
    for (const auto& [s, e] : linked) {
      if (s > e || e > text.size()) fuzz_editing_fail("linked range outside the text", o);
      const auto& first = linked.front();
      if (text.compare(s, e - s, text, first.first, first.second - first.first) != 0)
        fuzz_editing_fail("linked ranges hold different texts", o);
    }
  }
  for (const auto& v : editing::inline_variables(text, 0, text.size()))
    if (v.end > text.size() || text.compare(v.start, v.end - v.start, v.name) != 0)
      fuzz_editing_fail("inline value is not its text", v.start);
  for (std::uint32_t line = 0; line < 8; ++line)
    for (const char32_t trigger : {U'\n', U'}'})
      (void)editing::on_type_edit(text, line, trigger, editing::IndentOptions{});

  const auto parsed = vandrel::parser::parse(text);
  (void)lens::tree_code_lenses(text, "file:///f.t", parsed.tree);
  (void)lens::count_tree_references(parsed.tree, "x", "subroutine");
  for (std::size_t o = 0; o <= text.size(); o += step)
    for (const auto& h : editing::document_highlights(text, parsed.tree, o))
      if (h.start > h.end || h.end > text.size()) fuzz_editing_fail("highlight outside the text", o);
  return 0;
}
