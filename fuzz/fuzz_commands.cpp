// libFuzzer target for the command engines on arbitrary bytes: the path
// gate (its answer must be a regular file inside the root, or a refusal),
// the module name at a `use`, the TAP reader (every result named after the
// file) and test discovery over whatever tree the text parses to (every
// item's range ordered and within the text's lines); and, when the bytes
// read as JSON, the argument decoding: executeCommand's params (a refusal
// is -32602, an accepted name is the params' "command" and the arguments
// an array), a command's string arguments, a refusal's error code, whether
// the params run on the command runners, and a test id's file. A crash or hang is a failure of its own.
#include "ide/commands/go_to.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/testing/tap.hpp"
#include "ide/testing/test_discovery.hpp"
#include "ide/testing/test_runner.hpp"
#include "lsp/commands/command_arguments.hpp"
#include "lsp/commands/command_table.hpp"
#include "parser/parse.hpp"

#include <nlohmann/json.hpp>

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

void check_arguments(std::string_view text) {
  using nlohmann::json;
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return;
  const auto read = vandrel::lsp::read_execute_command_params(&value);
  if (const auto* refusal = std::get_if<vandrel::lsp::JsonRpcError>(&read)) {
    if (refusal->code != -32602) fail("executeCommand params refused with another code than -32602");
  } else {
    const auto& ok = std::get<vandrel::lsp::ExecuteCommandParams>(read);
    if (!value.is_object() || value.value("command", json()) != ok.name) fail("the command read is not the params'");
    if (ok.arguments == nullptr || !ok.arguments->is_array()) fail("arguments that are no array");
    const json& given = value["arguments"];
    if (given.is_array() ? *ok.arguments != given : !ok.arguments->empty()) fail("arguments changed on reading");
    // A refusal of the command's engine: the code follows the text.
    for (const auto& element : *ok.arguments) {
      if (!element.is_string()) continue;
      const auto error = vandrel::lsp::command_failed(ok.name, element.get<std::string>());
      if (error.code != -32602 && error.code != -32601 && error.code != -32603) fail("a command refusal's code");
      if (error.message.rfind("Execute command failed: ", 0) != 0) fail("a command refusal's message");
    }
  }
  // Only a named command whose row runs a child leaves the read slots.
  if (vandrel::lsp::command_starts_child(&value)) {
    const auto command = value.is_object() ? value.find("command") : value.end();
    if (command == value.end() || !command->is_string()) fail("a child lane for params naming no command");
    const auto* row = vandrel::lsp::find_command(command->get<std::string>());
    if (row == nullptr || !row->starts_child) fail("a child lane for a command that starts none");
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto s = vandrel::lsp::string_argument(value, i);
    const bool is_string = value.is_array() && i < value.size() && value[i].is_string();
    if (s.has_value() != is_string || (s && value[i] != *s)) fail("a string argument read wrong");
  }
  // A test id's file: a relative one lies under the root it is read from.
  if (value.is_string()) {
    const std::string id = value.get<std::string>();
    const auto file = vandrel::ide::testing::test_file_of(id, "/w");
    if (file.is_relative()) fail("a test id's file left relative");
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
  check_arguments(text.substr(0, 8192));
  return 0;
}
