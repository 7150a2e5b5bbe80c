// The editor requests' and inline completion's params as the core's
// queries: what a link's data asks to resolve (and the -32602 that names
// a bad part), and the lenient range forms the readers accept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/editor_params.hpp"
#include "lsp/protocol/inline_json.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using Kind = server::LinkTargetQuery::Kind;

// Each row has one bad or missing part and pins the message together with the error data. A value
// that is present but wrong is echoed in the data, as with `Foo::`, while a missing path, module,
// section or base URI gives null. A missing link type is the exception: it is reported as unknown,
// with a null `linkType`.
TEST(LinkToResolve, ErrorsNameTheBadPart) {
  struct Case {
    const char* data;
    const char* message;
    const char* error_data; // as JSON text
  };
  const Case cases[] = {
      {R"({"baseUri":"file:///a.pl"})", "Unknown link type in data field", R"({"linkType":null})"},
      {R"("module")", "Unknown link type in data field", R"({"linkType":null})"},
      {R"({"type":"ftp"})", "Unknown link type in data field", R"({"linkType":"ftp"})"},
      {R"({"type":"file","baseUri":"file:///a.pl"})", "Missing file path in data", "null"},
      {R"({"type":"file","path":"b.pl"})", "Missing base URI in data", "null"},
      {R"({"type":"module"})", "Missing module name in data", "null"},
      {R"({"type":"module","module":"Foo::"})", "Invalid module name in data", R"({"module":"Foo::"})"},
      {R"({"type":"pod_section","baseUri":"file:///a.pl"})", "Missing POD section in data", "null"},
      {R"({"type":"pod_section","section":"a.b","baseUri":"file:///a.pl"})", "Invalid POD section in data",
       R"({"section":"a.b"})"},
      {R"({"type":"pod_section","section":"SYNOPSIS"})", "Missing base URI in data", "null"},
      {R"({"type":"pod_section","section":"SYNOPSIS","baseUri":"a.pl"})", "Invalid base URI in data",
       R"({"baseUri":"a.pl"})"},
  };
  for (const auto& c : cases) {
    const json params = {{"range", json::object()}, {"data", json::parse(c.data)}};
    const auto read = protocol::read_link_to_resolve(&params);
    // Stops here on an unexpected success, since the lines below read the error.
    ASSERT_FALSE(read) << c.data;
    EXPECT_EQ(read.error().code, error_code::InvalidParams) << c.data;
    EXPECT_EQ(read.error().message, c.message) << c.data;
    EXPECT_EQ(*read.error().data, json::parse(c.error_data)) << c.data;
  }
  // A null pointer stands for a request without params and has a message of its own.
  const auto missing = protocol::read_link_to_resolve(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Missing parameters for documentLink/resolve");
}

TEST(LinkToResolve, WhatEachTypeAsksFor) {
  // The reader's result has two levels: failure, or success with an optional query. An empty
  // optional means there is nothing to resolve. An unexpected failure is recorded here and also
  // returned as empty.
  const auto read = [](const char* text) {
    const json params = json::parse(text);
    auto r = protocol::read_link_to_resolve(&params);
    EXPECT_TRUE(r) << text;
    return r ? r.value() : std::nullopt;
  };
  // Nothing to resolve: answered as sent.
  EXPECT_FALSE(read(R"([1])"));
  // `ftp` is an error in the test above, but here the link already has a target, so its data is
  // not examined.
  EXPECT_FALSE(read(R"({"target":"https://x","data":{"type":"ftp"}})"));
  EXPECT_FALSE(read(R"({"range":{}})"));

  // A missing `url` is not an error, unlike a missing path or module name; the query is returned
  // with that field empty.
  const auto url = read(R"({"data":{"type":"url"}})");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->kind, Kind::Url);
  EXPECT_FALSE(url->url);
  // The target 5 is not a string, so it doesn't count as already resolved and the data is still
  // read.
  const auto file = read(R"({"target":5,"data":{"type":"file","path":"lib/A.pm","baseUri":"file:///w/a.pl"}})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, Kind::File);
  EXPECT_EQ(file->path, "lib/A.pm");
  EXPECT_EQ(file->base_uri, "file:///w/a.pl");
  // The module name is checked trimmed and resolved as written.
  const auto module = read(R"({"data":{"type":"module","module":" Foo::Bar "}})");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->kind, Kind::Module);
  EXPECT_EQ(module->module, " Foo::Bar ");
  const auto pod = read(R"({"data":{"type":"pod_section","section":"SYNOPSIS","baseUri":"file:///w/a.pl"}})");
  ASSERT_TRUE(pod);
  EXPECT_EQ(pod->kind, Kind::PodSection);
  EXPECT_EQ(pod->section, "SYNOPSIS");
}

TEST(EditorParams, ColorsSelectionsOnTypeAndInlineValues) {
  // Alpha is left out and comes back as 1.0. The range is given as arrays, a form the inline
  // completion reader accepts but this one ignores without an error.
  const json color = json::parse(
      R"({"textDocument":{"uri":"file:///a.pl"},"color":{"red":1,"green":0.5,"blue":0},"range":[[1,2],[1,9]]})");
  const auto c = protocol::read_color_presentation_params(&color);
  ASSERT_TRUE(c && c.value());
  EXPECT_EQ(c.value()->color.alpha, 1.0);
  EXPECT_EQ(c.value()->uri, "file:///a.pl");
  EXPECT_FALSE(c.value()->range) << "the picked range is read only in its object form";
  // A missing component is reported with the same message as an invalid one.
  const json no_blue = json::parse(R"({"color":{"red":1,"green":0}})");
  EXPECT_EQ(protocol::read_color_presentation_params(&no_blue).error().message, "Invalid blue value");

  const json selection = json::parse(
      R"({"textDocument":{"uri":"file:///a.pl"},"positions":[{"line":2,"character":3},{"line":-1}]})");
  const auto s = protocol::read_selection_range_params(&selection);
  ASSERT_TRUE(s && s.value());
  ASSERT_EQ(s.value()->positions.size(), 2u);
  // The entry with line -1 and no character is kept as (0,0) instead of being dropped, so the list
  // still has one position for each one sent.
  EXPECT_EQ(s.value()->positions[1], (base::WirePosition{0, 0}));
  EXPECT_FALSE(protocol::read_selection_range_params(nullptr).value());

  // The tab size of 200 is cut to 64, and the one-character string in `ch` becomes a single code
  // point.
  const json typed = json::parse(
      R"({"textDocument":{"uri":"file:///a.pl"},"position":{"line":1,"character":0},"ch":"}",
          "options":{"tabSize":200,"insertSpaces":false}})");
  const auto t = protocol::read_on_type_formatting_params(&typed);
  ASSERT_TRUE(t && t.value());
  EXPECT_EQ(t.value()->trigger, U'}');
  EXPECT_EQ(t.value()->options.tab_size, 64u);
  EXPECT_FALSE(t.value()->options.insert_spaces);

  const json values = json::parse(
      R"({"textDocument":{"uri":"file:///a.pl"},"range":{"start":{"line":0,"character":0},"end":{"line":4,"character":0}},
          "context":{"stoppedLocation":{"end":{"line":3}}}})");
  const auto v = protocol::read_inline_value_params(&values);
  ASSERT_TRUE(v && v.value());
  EXPECT_EQ(v.value()->stopped, (base::WirePosition{3, UINT32_MAX}));
}

// The object form, the array form and a mix of the two must all read as the same range, from (0,1)
// to (0,4).
TEST(InlineParams, SelectedRangeInEitherFormAndTheStreamToken) {
  const char* forms[] = {
      R"({"start":{"line":0,"character":1},"end":{"line":0,"character":4}})",
      R"([[0,1],[0,4]])",
      R"({"start":[0,1],"end":{"line":0,"character":4}})",
  };
  for (const char* form : forms) {
    json params = json::parse(R"({"textDocument":{"uri":"file:///a.pl"},"position":{"line":0,"character":4}})");
    // Trigger kind 2 is the protocol's value for an automatic trigger, as the check on `trigger`
    // below confirms.
    params["context"] = {{"triggerKind", 2}, {"selectedCompletionInfo", {{"text", "pri"}, {"range", json::parse(form)}}}};
    const auto read = protocol::read_inline_completion_params(&params);
    ASSERT_TRUE(read && read.value()) << form;
    ASSERT_TRUE(read.value()->selected) << form;
    EXPECT_EQ(read.value()->selected->range, (ide::inline_rules::InlineRange{0, 1, 0, 4})) << form;
    EXPECT_EQ(read.value()->trigger, ide::inline_rules::InlineTriggerKind::Automatic);
  }
  EXPECT_FALSE(protocol::read_inline_completion_params(nullptr).value()) << "no params: no items";
  // Params that are absent and params that are JSON null are treated differently: the null pointer
  // above succeeds with no query, while a null value is an error.
  const json null_params;
  EXPECT_FALSE(protocol::read_inline_completion_params(&null_params)) << "null params lack a URI";

  const json stream = json::parse(
      R"({"textDocument":{"uri":"file:///a.pl","version":7},"position":{"line":2,"character":5},"partialResultToken":"t"})");
  const auto s = protocol::read_inline_stream_params(&stream);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value().version, 7);
  EXPECT_EQ(s.value().token, "t");
  EXPECT_EQ(s.value().query.character, 5u);
  // The stream request can't do without params: the null pointer that inline completion accepts is
  // an error here.
  EXPECT_EQ(protocol::read_inline_stream_params(nullptr).error().message, "missing params");
}

} // namespace
} // namespace vandrel::lsp
