// Workspace-index records as protocol JSON: key order and left-out fields.
#include "lsp/protocol/index_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vandrel::lsp {
namespace {

// Builds index records by hand, converts them to their protocol form and compares the dumped JSON
// as exact text, so a change in key order fails as surely as a wrong value. One record is stripped
// step by step to show how optional fields behave.
TEST(IndexJson, WorkspaceSymbols) {
  workspace::WorkspaceSymbol hello;
  hello.name = "hello";
  hello.uri = "U/lib/Foo.pm";
  hello.qualified_name = "Foo::hello";
  hello.container_name = "Foo";
  hello.workspace_folder_uri = "U";
  // A position is byte, line, character, and only the last two are expected in the output.
  hello.range = {base::Position{34, 2, 0}, base::Position{56, 2, 22}};
  // The record's 6 comes out as 12, the protocol's number for a function.
  hello.kind = 6;
  EXPECT_EQ(workspace_symbol_json(workspace::LspWorkspaceSymbol::from(hello)).dump(),
            R"({"name":"hello","kind":12,"location":{"uri":"U/lib/Foo.pm","range":{"start":{"line":2,"character":0},)"
            R"("end":{"line":2,"character":22}}},"containerName":"Foo","workspaceFolderUri":"U"})");

  // Absent fields are left out; an empty container is written; byte offsets never show.
  workspace::WorkspaceSymbol bare = hello;
  bare.container_name.reset();
  bare.workspace_folder_uri.reset();
  bare.range.start.byte = 999;
  EXPECT_EQ(workspace_symbol_json(workspace::LspWorkspaceSymbol::from(bare)).dump(),
            R"({"name":"hello","kind":12,"location":{"uri":"U/lib/Foo.pm","range":{"start":{"line":2,"character":0},)"
            R"("end":{"line":2,"character":22}}}})");
  bare.container_name = "";
  // at() throws when the key is missing, so this tells an empty container from an absent one.
  EXPECT_EQ(workspace_symbol_json(workspace::LspWorkspaceSymbol::from(bare)).at("containerName"), "");
}

TEST(IndexJson, Locations) {
  const auto location = workspace::to_lsp_location(
      workspace::Location{"/w/a.pl", {base::Position{0, 0, 0}, base::Position{3, 0, 3}}});
  // The conversion may yield nothing, so it is tested before the dereference below.
  ASSERT_TRUE(location);
  EXPECT_EQ(location_json(*location).dump(),
            R"({"uri":"file:///w/a.pl","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}}})");
}

} // namespace
} // namespace vandrel::lsp
