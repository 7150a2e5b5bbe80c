// libFuzzer target for the lexer: lexes each input to the end, once as the
// parser does and once with heredoc body tokens, and aborts when the tokens do
// not tile the input or the lexer does not come to an end.
#include "corpus/lex_check.hpp"
#include "corpus/utf8_repair.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Documents reach the lexer as valid UTF-8; repair rather than skip, so
  // mutations that break an encoding still exercise the lexer.
  std::string repaired;
  input = vandrel::corpus::as_valid_utf8(input, repaired);
  for (const bool bodies : {false, true}) {
    // lex_to_end stops at a bound proportional to the input; check_tiling
    // reports hitting it as a violation.
    const vandrel::corpus::LexRun run = vandrel::corpus::lex_to_end(input, bodies);
    const std::string violation = vandrel::corpus::check_tiling(input, run);
    if (!violation.empty()) {
      std::fprintf(stderr, "lexer invariant broken (emit_heredoc_bodies=%d): %s\n", bodies ? 1 : 0,
                   violation.c_str());
      std::abort();
    }
  }
  return 0;
}
