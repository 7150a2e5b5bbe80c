// Message classes and read attributes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/store/config_store.hpp"
#include "lsp/runtime/message_class.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Matching is on the whole, case-sensitive string, and a method the classifier doesn't know falls
// through to Read instead of failing.
TEST(MessageClass, ClassifiesByExactMethod) {
  EXPECT_EQ(classify_method("$/cancelRequest"), MessageClass::Immediate);
  EXPECT_EQ(classify_method("window/workDoneProgress/cancel"), MessageClass::Immediate);
  // Having a reply doesn't make a method a read: initialize and willSaveWaitUntil are requests in
  // LSP, yet they are ordered with the mutations.
  for (const char* m : {"initialize", "exit", "$/setTrace", "textDocument/willSaveWaitUntil", "notebookDocument/didClose",
                        "workspace/didDeleteFiles"})
    EXPECT_EQ(classify_method(m), MessageClass::Mutation) << m;
  // "TextDocument/didOpen" differs from the real notification only in its capital T, which is
  // enough to make it a Read.
  for (const char* m : {"textDocument/hover", "$/vandrel/clientResponse", "$/test/slowOperation", "workspace/applyEdit",
                        "TextDocument/didOpen", "anything"})
    EXPECT_EQ(classify_method(m), MessageClass::Read) << m;
}

TEST(MessageClass, ReadAttributes) {
  // Line and character are taken as json, not int, so that the malformed values further down can
  // go through the same helper.
  auto pos = [](json line, json character) {
    return json{{"textDocument", {{"uri", "file:///A.pl"}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  json good = pos(3, 4);
  auto hover = read_attributes("textDocument/hover", &good);
  EXPECT_EQ(hover.priority, 0);
  ASSERT_TRUE(hover.dedup_key);
  // The key joins method, document and position, so two reads count as duplicates only when all
  // four parts agree.
  EXPECT_EQ(*hover.dedup_key, (RequestDedupKey{"textDocument/hover", "file:///A.pl", 3, 4}));
  // A lower number is more urgent: hover is 0, completion 1, implementation 2 and documentSymbol
  // 3.
  EXPECT_EQ(read_attributes("textDocument/completion", &good).priority, 1);
  EXPECT_EQ(read_attributes("textDocument/implementation", &good).priority, 2);
  auto symbols = read_attributes("textDocument/documentSymbol", &good);
  EXPECT_EQ(symbols.priority, 3);
  // The parameters do carry a uri, but it isn't reported for this method.
  EXPECT_FALSE(symbols.uri);
  EXPECT_FALSE(read_attributes("textDocument/Hover", &good).dedup_key);

  // A negative number, a float (2.0 is stored as a float, though its value is whole) and a string
  // each cost the read its key, while the document's uri is still reported.
  for (json bad : {pos(-1, 0), pos(2.0, 0), pos("1", 0)}) {
    auto a = read_attributes("textDocument/definition", &bad);
    EXPECT_FALSE(a.dedup_key) << bad.dump();
    EXPECT_EQ(a.uri, "file:///A.pl");
  }
  // With null parameters the priority still comes from the method name alone.
  auto none = read_attributes("textDocument/hover", nullptr);
  EXPECT_EQ(none.priority, 0);
  EXPECT_FALSE(none.uri);
}

// Which reads wait on a child, and on whose runners: by the command's row,
// and by the settings for formatting (perltidy) and pulls (perlcritic).
TEST(MessageClass, ReadsThatWaitOnAChild) {
  // Left at its defaults, which the rows below expect to start no child for formatting or pulls.
  config::ConfigStore native;
  config::ConfigStore external;
  external.with_server_config([](config::ServerConfig& c) {
    c.formatting_enabled = true;
    c.formatting_engine = config::FormatterMode::External;
    c.perlcritic_enabled = true;
    c.critic_engine = config::CriticEngine::External;
  });
  const json doc = {{"textDocument", {{"uri", "file:///A.pl"}}}};
  const json run_tests = {{"command", "perl.runTests"}, {"arguments", json::array()}};
  const json go_to_test = {{"command", "perl.goToTest"}, {"arguments", json::array()}};
  struct Case {
    const char* method;
    const json* params;
    config::ConfigStore* config;
    bool starts_child;
    // Compared only when starts_child is true; in the other rows the value is a filler.
    ChildQueue queue;
  };
  // A null config means no settings are at hand: runTests and textDocumentContent still count as
  // starting a child, while formatting doesn't.
  const Case cases[] = {
      {"workspace/executeCommand", &run_tests, nullptr, true, ChildQueue::Commands},
      {"workspace/executeCommand", &go_to_test, &external, false, ChildQueue::Commands},
      {"textDocument/formatting", &doc, &external, true, ChildQueue::Tools},
      {"textDocument/rangeFormatting", &doc, &external, true, ChildQueue::Tools},
      {"textDocument/rangesFormatting", &doc, &external, true, ChildQueue::Tools},
      {"textDocument/formatting", &doc, &native, false, ChildQueue::Tools},
      {"textDocument/formatting", &doc, nullptr, false, ChildQueue::Tools},
      {"textDocument/diagnostic", &doc, &external, true, ChildQueue::Tools},
      {"workspace/diagnostic", &doc, &external, true, ChildQueue::Tools},
      {"textDocument/diagnostic", &doc, &native, false, ChildQueue::Tools},
      {"workspace/textDocumentContent", &doc, nullptr, true, ChildQueue::Tools},
      {"textDocument/hover", &doc, &external, false, ChildQueue::Commands},
  };
  for (const Case& c : cases) {
    const auto attrs = read_attributes(c.method, c.params, c.config);
    EXPECT_EQ(attrs.starts_child, c.starts_child) << c.method << " " << c.params->dump();
    if (c.starts_child) {
      EXPECT_EQ(attrs.child_queue, c.queue) << c.method;
    }
  }
  // perlcritic switched off, or the native critic chosen: a pull runs no child.
  external.with_server_config([](config::ServerConfig& c) { c.critic_engine = config::CriticEngine::Native; });
  EXPECT_FALSE(read_attributes("textDocument/diagnostic", &doc, &external).starts_child);
  // The engine goes back to External first, so the switched-off flag alone must account for the
  // result.
  external.with_server_config([](config::ServerConfig& c) {
    c.critic_engine = config::CriticEngine::External;
    c.perlcritic_enabled = false;
  });
  EXPECT_FALSE(read_attributes("textDocument/diagnostic", &doc, &external).starts_child);
}

} // namespace
} // namespace vandrel::lsp
