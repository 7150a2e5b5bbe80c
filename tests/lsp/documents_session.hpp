// A conversation with the real binary for the document-store tests: numbered
// requests answered in turn, notifications kept aside (the diagnostics the
// server publishes), and the UTF-16 position arithmetic a client does.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_client.hpp"

namespace vandrel::test {

class DocSession {
 public:
  explicit DocSession(const std::vector<std::string>& args = {}) {
    client_ = LspClient::start(VANDREL_BINARY, {}, args);
    auto init = request("initialize", {{"capabilities", nlohmann::json::object()}});
    EXPECT_TRUE(init.contains("result")) << init.dump();
    notify("initialized", nlohmann::json::object());
  }
  ~DocSession() {
    if (!client_) return;
    request("shutdown", nullptr);
    notify("exit", nullptr);
    client_->wait_exit();
  }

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
    while (auto message = client_->next_message(std::chrono::seconds(30))) {
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return *message;
      if (message->contains("method")) notifications_.push_back(std::move(*message));
    }
    ADD_FAILURE() << "no answer to " << method;
    return nlohmann::json::object();
  }

  // The next diagnostics publication for `uri`, in arrival order; each is
  // taken once.
  std::optional<nlohmann::json> next_publication(const std::string& uri) {
    for (;;) {
      for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
        if ((*it)["method"] == "textDocument/publishDiagnostics" && (*it)["params"]["uri"] == uri) {
          auto params = (*it)["params"];
          notifications_.erase(it);
          return params;
        }
      }
      auto message = client_->next_message(std::chrono::seconds(30));
      if (!message) return std::nullopt;
      if (message->contains("method")) notifications_.push_back(std::move(*message));
    }
  }

  void drop_notifications() { notifications_.clear(); }
  std::size_t pending_notifications() const { return notifications_.size(); }

  void open(const std::string& uri, const std::string& text, const nlohmann::json& version = 1,
            const std::string& language = "perl") {
    notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", language}, {"version", version}, {"text", text}}}});
  }
  void change(const std::string& uri, const nlohmann::json& version, const nlohmann::json& changes) {
    nlohmann::json doc = {{"uri", uri}};
    if (!version.is_null()) doc["version"] = version;
    notify("textDocument/didChange", {{"textDocument", doc}, {"contentChanges", changes}});
  }
  void close(const std::string& uri) { notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}); }

  // The "result" of perl/showAst, or the error object.
  nlohmann::json show_ast(const std::string& uri) {
    auto answer = request("perl/showAst", {{"uri", uri}});
    return answer.contains("error") ? answer["error"] : answer["result"];
  }

  // The tree of `text` opened fresh under a scratch URI (closed afterwards).
  nlohmann::json fresh_ast(const std::string& text) {
    const std::string uri = "file:///scratch/fresh" + std::to_string(fresh_++) + ".pl";
    open(uri, text);
    auto tree = show_ast(uri);
    close(uri);
    return tree;
  }

 private:
  std::unique_ptr<LspClient> client_;
  std::vector<nlohmann::json> notifications_;
  int next_id_ = 1;
  int fresh_ = 0;
};

// A protocol range as JSON.
inline nlohmann::json lsp_range(int l1, int c1, int l2, int c2) {
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

} // namespace vandrel::test
