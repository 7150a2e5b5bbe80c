// libFuzzer target for completion: the engine entry and the lexical
// fallback at every line end and after every "->", "::" and sigil, and the
// lexical guards at every character boundary. Aborts when an item's range
// leaves the text or splits a character.
#include "corpus/utf8_repair.hpp"
#include "ide/completion/fallback/lexical_complete.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/sources.hpp"
#include "ide/receivers/receiver_resolution.hpp"
#include "parser/parse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fuzz_completion_fail(const char* what, std::size_t offset) {
  std::fprintf(stderr, "%s at %zu\n", what, offset);
  std::abort();
}

bool fuzz_completion_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string repaired;
  const std::string_view input =
      vandrel::corpus::as_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size), repaired);
  const std::string text(input);
  namespace cp = vandrel::ide::completion;
  const auto parsed = vandrel::parser::parse(text);
  const auto provider = cp::build_completion_provider(parsed.tree, text, {});
  const cp::lexical::LexicalGuards guards(text);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (!fuzz_completion_boundary(text, at)) continue;
    guards.is_in_string(at);
    guards.is_in_pod_block(at);
    guards.is_ignored_code_context(at);
    cp::lexical::is_in_regex(text, at);
    const bool probe = at == text.size() || text[at] == '\n' || (at >= 2 && text.substr(at - 2, 2) == "->") ||
                       (at >= 2 && text.substr(at - 2, 2) == "::") ||
                       (at >= 1 && (text[at - 1] == '$' || text[at - 1] == '@' || text[at - 1] == '%'));
    if (!probe) continue;
    for (const auto& item : cp::request::complete(provider, text, at, "file:///fuzz.pl", cp::CompletionCancelProbe())) {
      if (item.text_edit_range) {
        const auto [start, end] = *item.text_edit_range;
        if (start > end || end > text.size() || !fuzz_completion_boundary(text, start) ||
            !fuzz_completion_boundary(text, end))
          fuzz_completion_fail("item range leaves the text or splits a character", at);
      }
    }
    cp::lexical_complete(text, at, "file:///fuzz.pl");
    // The receiver ladder after an arrow, and the hash-key and constructor
    // scans, which read the whole text around any cursor.
    if (at >= 2 && text.substr(at - 2, 2) == "->") {
      const std::size_t start = cp::request::method_receiver_start(text, at - 2);
      vandrel::ide::receivers::ReceiverQuery query;
      query.prefix = std::string_view(text).substr(start, at - start);
      query.prefix_start = start;
      query.position = at;
      query.text = text;
      (void)vandrel::ide::receivers::resolve_method_receiver(query);
    }
    cp::CompletionItems keys;
    cp::add_hash_key_completions(keys, at, text, "h", "");
    (void)cp::object_pad_constructor_package(text, at);
  }
  return 0;
}
