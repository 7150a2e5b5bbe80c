// The decision recorder only watches: a recorded run over real library
// modules (hover at many places, document symbols, semantic tokens, whole
// and by range) answers byte for byte the same with the recorder on and
// off, and every receipt it kept is already in normal form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/navigation/nav_messages.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/transport/outbound.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using nav_messages::request;
namespace fs = std::filesystem;

constexpr const char* kLibrary = "/usr/share/perl/5.36";
constexpr const char* kModules[] = {"Carp.pm", "Text/Wrap.pm", "File/Temp.pm", "Getopt/Long.pm",
                                    "Text/Balanced.pm", "Pod/Usage.pm", "Term/ANSIColor.pm", "Test/More.pm",
                                    "Math/BigInt.pm", "Tie/File.pm"};

// The session's messages, in order: for each module its opening, then its
// symbols, tokens (whole and a range) and a hover at the first word of
// every fifth line.
std::vector<JsonRpcRequest> script(const fs::path& root, bool opening) {
  std::vector<JsonRpcRequest> out;
  std::int64_t id = 10;
  for (const char* module : kModules) {
    const fs::path file = root / "lib" / module;
    const std::string text = test::read_file(file);
    const std::string uri = "file://" + file.string();
    const json doc = {{"uri", uri}};
    if (opening) {
      out.push_back(request(std::nullopt, "textDocument/didOpen",
                            json{{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
      continue;
    }
    out.push_back(request(id++, "textDocument/documentSymbol", json{{"textDocument", doc}}));
    out.push_back(request(id++, "textDocument/semanticTokens/full", json{{"textDocument", doc}}));
    out.push_back(request(id++, "textDocument/semanticTokens/range",
                          json{{"textDocument", doc},
                               {"range", {{"start", {{"line", 10}, {"character", 0}}}, {"end", {{"line", 60}, {"character", 0}}}}}}));
    std::size_t line = 0, at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      if (line % 5 == 0) {
        const std::size_t word = text.find_first_not_of(" \t", at);
        if (word < end && (std::isalpha(static_cast<unsigned char>(text[word])) || text[word] == '$' || text[word] == '@'))
          out.push_back(request(id++, "textDocument/hover",
                                json{{"textDocument", doc},
                                     {"position", {{"line", line}, {"character", word - at + 1}}}}));
      }
      at = end + 1;
      ++line;
    }
  }
  return out;
}

struct RecordedRun {
  std::shared_ptr<LspServer> server;
  std::vector<std::string> answers; // as written to the client
};

RecordedRun recorded_run(const fs::path& root, bool recording) {
  RuntimeTuning tuning;
  tuning.eager_workspace_indexing = false;
  tuning.file_watchers = false;
  tuning.record_provider_decisions = recording;
  RecordedRun r;
  r.server = std::make_shared<LspServer>(tuning, closed_outbound_sender(), std::nullopt);
  const std::string root_uri = "file://" + root.string();
  r.server->handle_request(request(0, "initialize",
                                   json{{"capabilities", json::object()},
                                        {"rootUri", root_uri},
                                        {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "ws"}}})}}));
  r.server->handle_request(request(std::nullopt, "initialized", std::nullopt));
  for (auto& message : script(root, true)) r.server->handle_request(std::move(message));
  // The facts of the open documents and of the modules they use come in
  // the background: a first pass, once the parses are done, lets them
  // settle, and the second is the one compared.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 500 && r.server->core->index_coordinator()->pending_parses() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.answers.clear();
    for (auto& message : script(root, false))
      if (auto answer = r.server->handle_request(std::move(message))) r.answers.push_back(serialize_response(*answer));
  }
  return r;
}

TEST(DecisionRecorder, AnswersAreTheSameWithAndWithoutIt) {
  test_support::TempDir ws("vandrel-recorder");
  for (const char* module : kModules) {
    const fs::path from = fs::path(kLibrary) / module;
    if (!fs::exists(from)) GTEST_SKIP() << from << " is not installed";
    fs::create_directories((ws.path() / "lib" / module).parent_path());
    fs::copy_file(from, ws.path() / "lib" / module);
  }
  const fs::path root = fs::canonical(ws.path());
  const RecordedRun off = recorded_run(root, false);
  const RecordedRun on = recorded_run(root, true);
  ASSERT_GT(on.answers.size(), 200u);
  ASSERT_EQ(on.answers.size(), off.answers.size());
  for (std::size_t i = 0; i < on.answers.size(); ++i) ASSERT_EQ(on.answers[i], off.answers[i]) << "answer " << i;
  std::size_t cards = 0;
  for (const auto& a : on.answers) cards += a.find("\"contents\"") != std::string::npos;
  EXPECT_GT(cards, 20u) << "the hovers should mostly find something";

  // Each kept receipt is a fixed point of normalisation; the stopped
  // recorder kept none.
  const auto keys = on.server->provider_decisions->keys();
  for (const char* provider : {"hover", "document_symbols", "semantic_tokens"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), provider), keys.end()) << provider;
  for (const auto& key : keys) {
    const JsonBox stored = on.server->provider_decisions->latest(key);
    ASSERT_TRUE(stored.has_value()) << key;
    EXPECT_EQ(*protocol::normalize_provider_decision_receipt(stored), *stored) << key;
  }
  EXPECT_TRUE(off.server->provider_decisions->keys().empty());
}

} // namespace
} // namespace vandrel::lsp
