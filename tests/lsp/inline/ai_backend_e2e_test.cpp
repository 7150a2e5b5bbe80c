// End-to-end: the AI back end is rebuilt by the real binary at `initialize`
// and after pushed settings; a missing key is only logged, never answered
// as an error, and the server goes on serving. Nothing is sent to the AI
// endpoint: no completion is requested.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Everything the server logged so far into the dated files of `base`.
std::string log_text(const fs::path& base) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(base.filename().string(), 0) != 0) continue;
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

TEST(AiBackendE2e, AMissingKeyIsLoggedAndTheServerAnswersNormally) {
  const vandrel::test_support::TempDir dir("vandrel-ai-e2e");
  const fs::path log = dir / "server.log";
  // No handshake: the test sends its own initialize.
  vandrel::test::SessionOptions options;
  options.env = {{"VANDREL_LOG", "info"},
                 {"VANDREL_LOG_FILE", log.string()},
                 // Empty key variables count as unset, whatever this machine has.
                 {"OPENAI_API_KEY", ""},
                 {"GEMINI_API_KEY", ""},
                 {"GOOGLE_API_KEY", ""},
                 {"VANDREL_E2E_AI_KEY", "sk-e2e"}};
  options.initialize = std::nullopt;
  vandrel::test::LspSession s(options);

  // The initialization options carry no settings: AI stays off at initialize.
  const json ai_on = {{"aiCompletion", {{"enabled", true}}}};
  auto init = s.request("initialize", {{"capabilities", json::object()},
                                       {"initializationOptions", {{"vandrel", ai_on}, {"perl", ai_on}}}});
  ASSERT_TRUE(init.contains("result")) << init.dump();
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "vandrel");
  EXPECT_TRUE(init["result"]["capabilities"].is_object());
  s.notify("initialized", json::object());

  // Enabled through pushed settings without a key: only a warning.
  s.notify("workspace/didChangeConfiguration",
           {{"settings", {{"perl", {{"aiCompletion", {{"enabled", true}, {"apiKeyEnv", "VANDREL_E2E_UNSET_KEY"}}}}}}}});
  s.notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", "file:///ai/a.pl"}, {"languageId", "perl"}, {"version", 1},
                                      {"text", "my $x = 1;\n"}}}});
  auto answer = s.request("perl/showAst", {{"uri", "file:///ai/a.pl"}});
  EXPECT_TRUE(answer.contains("result") && !answer["result"].is_null()) << answer.dump();

  // With a key named by the settings: the back end is built.
  s.notify("workspace/didChangeConfiguration",
           {{"settings",
             {{"perl",
               {{"aiCompletion",
                 {{"enabled", true},
                  {"apiKeyEnv", "VANDREL_E2E_AI_KEY"},
                  {"endpoint", "http://127.0.0.1:9/v1/chat/completions"},
                  {"model", "m-e2e"}}}}}}}});
  auto shutdown = s.request("shutdown", nullptr);
  EXPECT_TRUE(shutdown.contains("result")) << shutdown.dump();
  EXPECT_EQ(s.exit(std::chrono::seconds(20)), 0);

  const std::string warning =
      "AI completion enabled but API key env var is empty or unset env_var=VANDREL_E2E_UNSET_KEY";
  const std::string configured =
      "AI inline completion backend configured endpoint=http://127.0.0.1:9/v1/chat/completions model=m-e2e";
  // The server has exited: every line it logged is in the file by now.
  const std::string text = log_text(log);
  EXPECT_EQ(count_of(text, warning), 1u) << text;
  EXPECT_EQ(count_of(text, "AI completion enabled but API key"), 1u) << "nothing at initialize\n" << text;
  EXPECT_EQ(count_of(text, configured), 1u) << text;
  EXPECT_LT(text.find(warning), text.find(configured));
}

// A key bound for a host that is not loopback over plain http: no request
// leaves (a connection to this documentation address would hang for the
// whole time-out, past the session's deadline), and the log names the
// endpoint once, however often the editor asks.
TEST(AiBackendE2e, AClearTextEndpointIsRefusedWithOneWarningNamingIt) {
  const vandrel::test_support::TempDir dir("vandrel-ai-clear");
  const fs::path log = dir / "server.log";
  vandrel::test::SessionOptions options;
  options.env = {{"VANDREL_LOG", "info"}, {"VANDREL_LOG_FILE", log.string()}, {"OPENAI_API_KEY", "test-key"},
                 {"http_proxy", ""},      {"HTTP_PROXY", ""},                {"all_proxy", ""},
                 {"ALL_PROXY", ""}};
  vandrel::test::LspSession s(options);
  const std::string endpoint = "http://192.0.2.1:9/v1/chat/completions";
  s.notify("workspace/didChangeConfiguration",
           {{"settings",
             {{"perl",
               {{"aiCompletion",
                 {{"enabled", true}, {"endpoint", endpoint}, {"timeoutMs", 60000}, {"rateLimitRps", 100.0}}}}}}}});
  s.notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", "file:///ai/a.pl"}, {"languageId", "perl"}, {"version", 1},
                                      {"text", "use w\n"}}}});
  const json offline = json::parse(R"({"items":[{"insertText":"warnings;","filterText":"warnings",
                            "range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}}}]})");
  for (int i = 0; i < 2; ++i) {
    const json answer = s.request("textDocument/inlineCompletion", {{"textDocument", {{"uri", "file:///ai/a.pl"}}},
                                                                    {"position", {{"line", 0}, {"character", 5}}},
                                                                    {"context", {{"triggerKind", 1}}}});
    EXPECT_EQ(answer["result"], offline) << answer.dump();
  }
  auto shutdown = s.request("shutdown", nullptr);
  EXPECT_TRUE(shutdown.contains("result")) << shutdown.dump();
  EXPECT_EQ(s.exit(std::chrono::seconds(20)), 0);

  const std::string warning = "AI completion refuses to send the key in clear text to endpoint=" + endpoint;
  const std::string text = log_text(log);
  EXPECT_EQ(count_of(text, warning), 1u) << text;
  EXPECT_EQ(count_of(text, "test-key"), 0u) << text;
}

} // namespace
