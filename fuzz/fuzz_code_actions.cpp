// libFuzzer target for the code-action producers on arbitrary bytes: the
// first two bytes choose a range, the rest (made valid UTF-8) is the text; a diagnostic of
// each code the producers answer sits over that range. Aborts when an edit
// leaves the text, splits a UTF-8 character or overlaps another edit of
// its action. Also drives the two-argument-open reader, the line stripper
// and the strict reading (a place outside the text aborts) on the raw text. A crash or hang is a failure of its own.
#include "corpus/utf8_repair.hpp"
#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/strict_check.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace ca = vandrel::ide::code_actions;

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check(std::string_view text, const ca::CodeAction& a) {
  auto edits = a.edits;
  std::sort(edits.begin(), edits.end(), [](const ca::TextEdit& x, const ca::TextEdit& y) { return x.start < y.start; });
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!ca::valid_range(text, edits[i].start, edits[i].end)) fail("edit outside the text or inside a character");
    if (i > 0 && edits[i].start < edits[i - 1].end) fail("overlapping edits");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The editor's text is UTF-8: invalid bytes arrive replaced.
  const std::string text = vandrel::corpus::repair_utf8(
      std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  std::size_t start = text.empty() ? 0 : data[0] % (text.size() + 1);
  std::size_t end = text.empty() ? 0 : data[1] % (text.size() + 1);
  if (end < start) std::swap(start, end);
  while (start > 0 && !ca::on_char_boundary(text, start)) --start;
  while (end > start && !ca::on_char_boundary(text, end)) --end;
  const auto parsed = vandrel::parser::parse(text);
  ca::CodeActionInputs in{text, &parsed.tree, start, end, {}};
  for (const char* code : {"PL100", "PL101", "PL102", "PL103", "PL105", "PL108", "PL109", "PL401", "PL403", "PL405",
                           "PL500"})
    in.diagnostics.push_back({start, end, std::string(code),
                              "Variable '$x' `printf` format string has 3 specifiers but 1 argument supplied"});
  const auto set = ca::collect_code_actions(in);
  for (const auto* list : {&set.pragma, &set.server, &set.core, &set.refactorings})
    for (const auto& a : *list) check(text, a);
  if (const auto open = ca::parse_two_arg_open_call(text))
    if (open->start > open->end || open->end > text.size()) fail("open rewrite outside its fragment");
  (void)ca::strip_strings_and_comments(text);
  if (const auto at = ca::strict_hazard(text, parsed.tree); at && *at > text.size()) fail("strict hazard outside the text");
  return 0;
}
