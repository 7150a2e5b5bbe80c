// End-to-end: the explanation commands through the real binary over a copy
// of Debian's Mojolicious tree under lib/ of a temporary workspace R, with
// Mojo/DOM.pm open. The module lookups must land in R's own copy (perl with
// -Ilib finds it first), the document-symbol receipt must count what was
// sent, and the trust report's copyable payload must name R by its MD5 only.
// Skipped where Mojolicious is not installed.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_text.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json explain_command(const std::string& name, json arguments) { return {{"command", name}, {"arguments", std::move(arguments)}}; }

// What perl prints for `program` given `argument`.
std::string perl_answer(const std::string& program, const std::string& argument) {
  const std::string cmd = "perl -e '" + program + "' '" + argument + "'";
  std::string out;
  if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(DecisionsE2E, OverTheMojoliciousTree) {
  if (!fs::exists(vandrel::test::kSystemMojoDom)) GTEST_SKIP() << "Debian's Mojolicious is not installed";
  ::unsetenv("PERL5LIB");
  vandrel::test_support::TempDir ws("vandrel-mojo-decisions");
  const fs::path root = fs::canonical(ws.path());
  fs::create_directories(root / "lib");
  fs::copy("/usr/share/perl5/Mojo", root / "lib/Mojo", fs::copy_options::recursive);
  fs::copy_file("/usr/share/perl5/Mojo.pm", root / "lib/Mojo.pm");
  const std::string root_uri = "file://" + root.string();
  const std::string dom_uri = root_uri + "/lib/Mojo/DOM.pm";
  const std::string dom_text = vandrel::test::read_file(vandrel::test::kSystemMojoDom);

  vandrel::test::SessionOptions o;
  o.initialize = vandrel::test::folder_initialize(root_uri, "R");
  o.deadline = std::chrono::seconds(120);
  o.log = false;
  vandrel::test::LspSession s(o);
  // Lookups have a time budget against slow file systems; a busy machine
  // gets room.
  s.push_settings({{"perl", {{"workspace", {{"resolutionTimeout", 30000}}}}}});
  s.open(dom_uri, dom_text);

  // `ref` in `my $values = ref $_[0] ? ...`: a card.
  const json hover = s.reply("textDocument/hover", {{"textDocument", {{"uri", dom_uri}}},
                                                    {"position", {{"line", 42}, {"character", 16}}}});
  ASSERT_TRUE(hover["result"].is_object()) << hover.dump();
  json e = s.reply("workspace/executeCommand", explain_command("perl.explainProviderDecision", {{{"provider", "hover"}}}));
  EXPECT_EQ(e["result"]["request_receipt"]["decision"], "acted") << e.dump();
  EXPECT_EQ(e["result"]["request_receipt"]["live_provider_result_count"], 1);

  const json symbols = s.reply("textDocument/documentSymbol", {{"textDocument", {{"uri", dom_uri}}}});
  ASSERT_TRUE(symbols["result"].is_array()) << symbols.dump();
  e = s.reply("workspace/executeCommand", explain_command("perl.explainProviderDecision", {{{"provider", "document_symbols"}}}));
  const json& receipt = e["result"]["request_receipt"];
  EXPECT_EQ(receipt["provider"], "document_symbols") << e.dump();
  EXPECT_EQ(receipt["live_provider_result_kind"], "array");
  EXPECT_EQ(receipt["live_provider_result_count"], symbols["result"].size());

  // R's own copy, as perl -Ilib finds it.
  const std::string perl_finds =
      perl_answer("chdir $ARGV[0]; unshift @INC, q(lib); require Mojo::Collection; print $INC{q(Mojo/Collection.pm)}",
                  root.string());
  ASSERT_EQ(perl_finds, "lib/Mojo/Collection.pm");
  e = s.reply("workspace/executeCommand", explain_command("perl.explainMissingModuleLookup", {"Mojo::Collection"}));
  EXPECT_EQ(e["result"]["module_resolution"]["result"]["status"], "resolved") << e.dump();
  EXPECT_EQ(e["result"]["module_resolution"]["result"]["resolved_uri"], root_uri + "/lib/Mojo/Collection.pm");
  e = s.reply("workspace/executeCommand", explain_command("perl.explainMissingModuleLookup", {"Mojo::Nope"}));
  EXPECT_EQ(e["result"]["module_resolution"]["result"]["status"], "not_found") << e.dump();

  // `use Mojo::Nope;` typed in at the top, then the diagnostics pulled.
  s.change(dom_uri, 2,
           json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                         {"text", "use Mojo::Nope;\n"}}}));
  const json pulled = s.reply("textDocument/diagnostic", {{"textDocument", {{"uri", dom_uri}}}});
  ASSERT_TRUE(pulled.contains("result")) << pulled.dump();
  e = s.reply("workspace/executeCommand", explain_command("perl.explainProviderDecision", {{{"provider", "diagnostics"}}}));
  const json* pl701 = nullptr;
  for (const json& item : e["result"]["request_receipt"]["diagnostic_explanation"]["diagnostic_explanations"])
    if (item.value("code", "") == "PL701") pl701 = &item;
  ASSERT_NE(pl701, nullptr) << e.dump();
  EXPECT_EQ((*pl701)["trust_boundary"], "module_resolution");
  EXPECT_EQ((*pl701)["module_resolution"]["requested_module"], "Mojo::Nope");
  EXPECT_EQ((*pl701)["module_resolution"]["expected_relative_path"], "Mojo/Nope.pm");

  const json report = s.reply("workspace/executeCommand", explain_command("perl.workspaceTrustReport", json::array()));
  const json& payload = report["result"]["copyable_payload"];
  EXPECT_EQ(payload["workspace_root_class"], "single_root") << report.dump();
  EXPECT_EQ(payload["workspace_root_hash"],
            perl_answer("use Digest::MD5 qw(md5_hex); print md5_hex($ARGV[0])", root.string()));
  EXPECT_EQ(payload.dump().find(root.string()), std::string::npos) << payload.dump();
  EXPECT_EQ(payload.dump().find("file://"), std::string::npos) << payload.dump();
  EXPECT_EQ(report["result"]["providers"]["decision_trace_keys"], json({"diagnostics", "document_symbols", "hover"}));
}

} // namespace
