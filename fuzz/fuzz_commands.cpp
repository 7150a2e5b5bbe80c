// libFuzzer target for the command engines on arbitrary bytes: the path
// gate (its answer must be a regular file inside the root, or a refusal),
// the module name at a `use`, the TAP reader (every result named after the
// file) and test discovery over whatever tree the text parses to (every
// item's range ordered and within the text's lines). A crash or hang is a
// failure of its own.
#include "ide/commands/go_to.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/testing/tap.hpp"
#include "ide/testing/test_discovery.hpp"
#include "parser/parse.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::size_t line_count(std::string_view text) {
  std::size_t n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

void check_items(const std::vector<vandrel::ide::testing::TestItem>& items, std::size_t lines) {
  for (const auto& item : items) {
    const bool ordered = item.start.line < item.end.line ||
                         (item.start.line == item.end.line && item.start.column <= item.end.column);
    if (!ordered || item.end.line >= lines) fail("test item range out of order or past the text");
    check_items(item.children, lines);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace fs = std::filesystem;
  static const fs::path root = fs::temp_directory_path();
  const auto gated = vandrel::ide::commands::resolve_command_path({root}, text.substr(0, 8192));
  if (gated) {
    std::error_code ec;
    if (!fs::is_regular_file(gated.value(), ec) || !vandrel::ide::commands::path_within(gated.value(), fs::canonical(root, ec)))
      fail("the gate let through something that is not a file inside the root");
  }
  const std::string name = vandrel::ide::commands::leading_module_name(text);
  if (name.size() > text.size() || text.substr(0, name.size()) != name) fail("module name is not a prefix");
  for (const auto& result : vandrel::ide::testing::parse_tap("/w/t/x.t", text))
    if (result.name.rfind("/w/t/x.t::", 0) != 0) fail("TAP result not named after its file");
  const auto parsed = vandrel::parser::parse(text);
  check_items(vandrel::ide::testing::discover_tests(parsed.tree, text, "file:///w/t/x.t"), line_count(text));
  return 0;
}
