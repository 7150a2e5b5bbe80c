// An in-process server over the assembled large workspace (the directory
// VANDREL_LARGE_WS names, made by tools/workspace-corpus/assemble),
// initialised with the workspace as its one folder and its index ready, for
// benchmarks of requests through the server's router.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "lsp/server/lsp_server.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::bench {

// A request (with an id) or a notification (without) as the router takes it.
inline lsp::JsonRpcRequest router_message(std::optional<std::int64_t> id, std::string method, nlohmann::json params) {
  lsp::JsonRpcRequest r;
  if (id) r.id = lsp::JsonRpcId(*id);
  r.method = std::move(method);
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

// Opens `uri` with `text` as version 1, as an editor does.
inline void open_document(lsp::LspServer& server, const std::string& uri, const std::string& text) {
  server.handle_request(router_message(
      std::nullopt, "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
}

struct LargeWorkspaceServer {
  std::shared_ptr<lsp::LspServer> server; // null when it cannot run
  std::string root_uri;
  std::filesystem::path dom; // Mojolicious 9.31's Mojo/DOM.pm in the tree
  std::string dom_uri;
  std::string dom_text;
  std::string skip;          // why it cannot run, when it cannot
};

// Started once per caller; waits up to five minutes for the index.
inline LargeWorkspaceServer start_large_workspace_server() {
  LargeWorkspaceServer out;
  const char* root = std::getenv("VANDREL_LARGE_WS");
  if (!root || !*root) {
    out.skip = "set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)";
    return out;
  }
  out.dom = std::filesystem::path(root) / "usr/share/perl5/Mojo/DOM.pm";
  std::ifstream in(out.dom, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().find("sub _nodes") == std::string::npos) {
    out.skip = "no Mojo/DOM.pm of Mojolicious 9.31 in the workspace";
    return out;
  }
  out.dom_uri = *base::absolute_path_to_file_url(out.dom.string());
  out.dom_text = text.str();
  spdlog::set_level(spdlog::level::err);
  auto server = std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::closed_outbound_sender(), std::nullopt);
  out.root_uri = *base::absolute_path_to_file_url(root);
  server->handle_request(router_message(0, "initialize",
                                        {{"rootUri", out.root_uri},
                                         {"capabilities", nlohmann::json::object()},
                                         {"workspaceFolders", nlohmann::json::array({{{"uri", out.root_uri}, {"name", "ws"}}})}}));
  server->handle_request(router_message(std::nullopt, "initialized", nlohmann::json::object()));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!server->core->index_coordinator()->is_ready() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!server->core->index_coordinator()->is_ready()) {
    out.skip = "the index did not become ready";
    return out;
  }
  out.server = std::move(server);
  return out;
}

} // namespace vandrel::bench
