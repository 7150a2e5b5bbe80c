// An editor's side of a session with the real binary, for the tests that
// replay what editors do: chosen initialize params and environment, numbered
// requests answered in turn, server requests answered as an editor would
// (null), and notifications kept aside until a test asks for them.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/conversation.hpp"
#include "support/lsp_client.hpp"

namespace vandrel::test {

class EditorSession {
 public:
  explicit EditorSession(nlohmann::json initialize_params = {{"capabilities", nlohmann::json::object()}},
                         LspClient::Env env = {}, const std::vector<std::string>& args = {}) {
    env.emplace_back("VANDREL_QUIET", "1");
    client_ = LspClient::start(VANDREL_BINARY, env, args);
    initialize_result = request("initialize", initialize_params);
    EXPECT_TRUE(initialize_result.contains("result")) << initialize_result.dump();
    notify("initialized", nlohmann::json::object());
  }
  ~EditorSession() {
    if (!client_) return;
    request("shutdown", nullptr);
    notify("exit", nullptr);
    client_->wait_exit();
  }
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  nlohmann::json initialize_result;

  void notify(const std::string& method, const nlohmann::json& params) {
    nlohmann::json m = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) m["params"] = params;
    ASSERT_TRUE(client_->send(m));
  }

  // The whole response (result or error); an empty object at the deadline.
  nlohmann::json request(const std::string& method, const nlohmann::json& params) {
    const int id = next_id_++;
    nlohmann::json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) m["params"] = params;
    if (!client_->send(m)) return nlohmann::json::object();
    while (auto message = read()) {
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return *message;
    }
    ADD_FAILURE() << "no answer to " << method;
    return nlohmann::json::object();
  }

  // The first notification (kept or still to come) matching `pattern`, taken
  // out of the kept ones; none at the deadline.
  std::optional<nlohmann::json> wait_for(const nlohmann::json& pattern,
                                         std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t checked = 0;
    for (;;) {
      for (; checked < kept_.size(); ++checked) {
        if (json_mismatch(pattern, kept_[checked]).empty()) {
          auto found = std::move(kept_[checked]);
          kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(checked));
          return found;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read(left)) return std::nullopt;
    }
  }

  // The params of the next `textDocument/publishDiagnostics` for `uri`.
  std::optional<nlohmann::json> next_publication(const std::string& uri,
                                                 std::chrono::seconds deadline = std::chrono::seconds(20)) {
    auto m = wait_for({{"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", uri}}}}, deadline);
    if (!m) return std::nullopt;
    return (*m)["params"];
  }

  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", version}, {"text", text}}}});
  }

 private:
  // One message; server requests are answered, notifications kept.
  std::optional<nlohmann::json> read(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto message = client_->next_message(timeout);
    if (!message) return std::nullopt;
    if (message->contains("method")) {
      if (message->contains("id")) {
        EXPECT_TRUE(client_->send({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", nullptr}}));
      } else {
        kept_.push_back(*message);
      }
    }
    return message;
  }

  std::unique_ptr<LspClient> client_;
  std::vector<nlohmann::json> kept_;
  int next_id_ = 1;
};

// `text` with protocol TextEdits applied, as an editor applies them: lines
// end at LF, CR LF or CR, columns count UTF-16 units; the edits do not
// overlap and are applied from the last to the first.
inline std::string apply_text_edits(std::string text, const nlohmann::json& edits) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  auto offset = [&](const nlohmann::json& position) {
    const auto line = position["line"].get<std::size_t>();
    if (line >= starts.size()) return text.size();
    std::size_t at = starts[line];
    for (std::size_t units = 0, want = position["character"].get<std::size_t>(); units < want && at < text.size();) {
      if (text[at] == '\n' || text[at] == '\r') break;
      const auto c = static_cast<unsigned char>(text[at]);
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      units += len == 4 ? 2 : 1;
      at += len;
    }
    return at;
  };
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> spans;
  for (const auto& e : edits)
    spans.emplace_back(offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"].get<std::string>());
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  for (const auto& [start, end, replacement] : spans) text.replace(start, end - start, replacement);
  return text;
}

// A protocol range as JSON.
inline nlohmann::json protocol_range(int l1, int c1, int l2, int c2) {
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

} // namespace vandrel::test
