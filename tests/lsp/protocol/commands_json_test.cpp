// The test-discovery answer written straight to text: byte for byte what the
// JSON library writes for the same items, whatever the names hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/protocol/commands_json.hpp"

namespace vandrel::lsp::protocol {
namespace {

using ide::testing::TestItem;
using ide::testing::TestKind;

// The id is built from the label before the label is moved away; swapping those lines would leave
// the id without its name.
TestItem item(std::string label, TestKind kind, std::uint32_t line, std::uint32_t column) {
  TestItem t;
  t.uri = "file:///w/t/a%20b.t";
  t.id = t.uri + "::" + label;
  t.label = std::move(label);
  t.kind = kind;
  t.start = {line, column};
  t.end = {line + 3, column + 1};
  return t;
}

TEST(TestItemsText, IsTheLibrarysTextOfTheSameItems) {
  TestItem file = item("a b.t", TestKind::File, 0, 0);
  file.id = file.uri;
  for (const char* name : {"test_plain", "test_\"quoted\"", "test_back\\slash", "test_tab\there", "Test\x01ctl",
                           "test_caf\xc3\xa9", "test_bad\xff" "byte", "test_\x7f" "del"})
    file.children.push_back(item(name, TestKind::Test, 4000000000u, 7));
  file.children.back().children.push_back(item("test_grandchild", TestKind::Test, 1, 1)); // two levels only
  TestItem suite = item("Suite", TestKind::Suite, 2, 0);
  const std::vector<std::vector<TestItem>> cases = {{}, {file}, {suite, item("test_x", TestKind::Test, 0, 0)}};
  for (const auto& items : cases) {
    const JsonBox box = test_items_box(items);
    ASSERT_NE(box.text(), nullptr);
    // The `replace` handler turns the stray `\xff` byte into U+FFFD; the library's default would
    // throw on it, so the direct writer has to make the same substitution.
    EXPECT_EQ(*box.text(), test_items_json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

} // namespace
} // namespace vandrel::lsp::protocol
