// Message classes and read attributes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/runtime/message_class.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

TEST(MessageClass, ClassifiesByExactMethod) {
  EXPECT_EQ(classify_method("$/cancelRequest"), MessageClass::Immediate);
  EXPECT_EQ(classify_method("window/workDoneProgress/cancel"), MessageClass::Immediate);
  for (const char* m : {"initialize", "exit", "$/setTrace", "textDocument/willSaveWaitUntil", "notebookDocument/didClose",
                        "workspace/didDeleteFiles"})
    EXPECT_EQ(classify_method(m), MessageClass::Mutation) << m;
  for (const char* m : {"textDocument/hover", "$/vandrel/clientResponse", "$/test/slowOperation", "workspace/applyEdit",
                        "TextDocument/didOpen", "anything"})
    EXPECT_EQ(classify_method(m), MessageClass::Read) << m;
}

TEST(MessageClass, ReadAttributes) {
  auto pos = [](json line, json character) {
    return json{{"textDocument", {{"uri", "file:///A.pl"}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  json good = pos(3, 4);
  auto hover = read_attributes("textDocument/hover", &good);
  EXPECT_EQ(hover.priority, 0);
  ASSERT_TRUE(hover.dedup_key);
  EXPECT_EQ(*hover.dedup_key, (RequestDedupKey{"textDocument/hover", "file:///A.pl", 3, 4}));
  EXPECT_EQ(read_attributes("textDocument/completion", &good).priority, 1);
  EXPECT_EQ(read_attributes("textDocument/implementation", &good).priority, 2);
  auto symbols = read_attributes("textDocument/documentSymbol", &good);
  EXPECT_EQ(symbols.priority, 3);
  EXPECT_FALSE(symbols.uri);
  EXPECT_FALSE(read_attributes("textDocument/Hover", &good).dedup_key);

  for (json bad : {pos(-1, 0), pos(2.0, 0), pos("1", 0)}) {
    auto a = read_attributes("textDocument/definition", &bad);
    EXPECT_FALSE(a.dedup_key) << bad.dump();
    EXPECT_EQ(a.uri, "file:///A.pl");
  }
  auto none = read_attributes("textDocument/hover", nullptr);
  EXPECT_EQ(none.priority, 0);
  EXPECT_FALSE(none.uri);
}

} // namespace
} // namespace vandrel::lsp
