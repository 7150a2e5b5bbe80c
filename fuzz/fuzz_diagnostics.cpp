// libFuzzer target for the diagnostics provider: every pass over whatever
// tree arbitrary text parses to. Aborts on a range out of the text (one
// byte past its end is allowed, for an unexpected end of input) or one that
// cuts a UTF-8 sequence; a crash or hang is a failure of its own.
#include "corpus/utf8_repair.hpp"
#include "ide/diagnostics/provider.hpp"
#include "parser/parse.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/stored_shard.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool diagnostics_on_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset <= text.size() + 1;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

void check_range(std::string_view text, vandrel::base::ByteSpan span, const char* what) {
  if (span.start > span.end || span.end > text.size() + 1 || !diagnostics_on_boundary(text, span.start) ||
      !diagnostics_on_boundary(text, span.end)) {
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
  const auto outcome = vandrel::parser::parse(input);
  if (outcome.fatal) return 0;
  vandrel::ide::diagnostics::ProviderOptions options;
  options.module_resolver = [](std::string_view module, std::size_t) { return module.size() % 2 == 0; };
  options.module_file = [](std::string_view) { return std::optional<std::string>(); };
  // The semantic filter over the text's own facts, as the index would hold
  // them.
  namespace wf = vandrel::workspace::facts;
  constexpr wf::FileId kFuzzFile = 7;
  wf::FileFacts facts = wf::extract_file_facts("file:///fuzz.pl", kFuzzFile, 1, outcome.tree, input);
  wf::ImportExportIndex imports;
  imports.add_file("file:///fuzz.pl", kFuzzFile, facts.imports, {});
  imports.add_module_exports("file:///fuzz.pl", facts.exports);
  auto shard = wf::compact_file_facts(std::move(facts)).shard;
  options.semantic = vandrel::ide::diagnostics::make_scope_semantic_context(kFuzzFile, std::move(shard), imports);
  const auto list = vandrel::ide::diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
      outcome.tree, outcome.errors, input, options);
  for (const auto& d : list) {
    check_range(input, d.range, "diagnostic");
    for (const auto& note : d.related_information) check_range(input, note.range, "note");
  }
  return 0;
}
