// libFuzzer target for the hover and signature-help scans: the regex
// explainer on every line, the token and symbol hover and the call scan at
// many offsets, and perldoc:// URIs. Aborts when a target does not survive
// its own URI, when a module request names text outside the input, or when
// an argument count exceeds the commas before the cursor.
#include "corpus/utf8_repair.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/regex_hover.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/hover/token_hover.hpp"
#include "ide/perldoc/documentation_target.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fuzz_hover_fail(const char* what, std::size_t offset) {
  std::fprintf(stderr, "%s at %zu\n", what, offset);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  // Any bytes as a perldoc:// URI, and as the text after the scheme.
  for (const std::string& uri : {std::string(raw), "perldoc://" + std::string(raw)}) {
    if (const auto target = vandrel::ide::perldoc::PerlDocumentationTarget::from_perldoc_uri(uri)) {
      if (vandrel::ide::perldoc::PerlDocumentationTarget::from_perldoc_uri(target->perldoc_uri()) != target)
        fuzz_hover_fail("perldoc target does not survive its URI", 0);
    }
  }

  std::string_view input = raw;
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);

  for (std::size_t at = 0; at <= input.size();) {
    auto end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    for (std::size_t column = 0; column <= line.size(); column += line.size() / 16 + 1)
      if (const auto pattern = vandrel::ide::hover::find_regex_pattern_in_line(line, column))
        (void)vandrel::ide::hover::explain_regex_pattern(*pattern);
    (void)vandrel::ide::hover::explain_regex_pattern(line);
    at = end + 1;
  }

  auto outcome = vandrel::parser::parse(input);
  const bool parsed = !outcome.fatal;
  const auto analysis = parsed ? vandrel::ide::hover::analyze_for_hover(outcome.tree, input) : nullptr;
  const std::size_t step = input.size() / 48 + 1;
  for (std::size_t offset = 0; offset <= input.size(); offset += step) {
    const auto token = vandrel::ide::hover::extract_token_hover(input, offset);
    if (const auto* request = std::get_if<vandrel::ide::hover::ModuleRequest>(&token))
      if (request->module.empty() || input.find(request->module) == std::string_view::npos)
        fuzz_hover_fail("module request not in the text", offset);
    if (analysis) (void)vandrel::ide::hover::choose_hover(&outcome.tree, input, offset, analysis.get());

    if (const auto context = vandrel::ide::signature::find_function_context(input, offset)) {
      const auto commas = static_cast<std::size_t>(std::count(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(offset), ','));
      if (context->active_parameter > commas || context->open_paren >= offset)
        fuzz_hover_fail("function context out of range", offset);
    }
    vandrel::ide::signature::SignatureSources sources;
    sources.tree = parsed ? &outcome.tree : nullptr;
    (void)vandrel::ide::signature::signature_help(input, offset, sources);
  }
  return 0;
}
