// What the route table decides in the router: test routes exist only in the
// end-to-end runtime mode, and a method the server only sends is unknown
// when a client sends it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/route_table.hpp"
#include "lsp/runtime/message_class.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

std::optional<JsonRpcResponse> ask(LspServer& server, std::int64_t id, std::string method) {
  JsonRpcRequest r;
  r.id = JsonRpcId(id);
  r.method = std::move(method);
  r.params = JsonBox(json::object());
  return server.handle_request(std::move(r));
}

TEST(RouteTableRouting, TestRoutesOnlyInTheEndToEndMode) {
  struct Case {
    RuntimeMode mode;
    bool served;
  };
  for (const auto& c : {Case{RuntimeMode::Normal, false}, Case{RuntimeMode::E2e, true}}) {
    RuntimeTuning tuning;
    tuning.runtime_mode = c.mode;
    auto server = std::make_shared<LspServer>(tuning, closed_outbound_sender(), std::nullopt);
    ASSERT_TRUE(ask(*server, 0, "initialize")->result);
    auto answer = ask(*server, 1, "$/test/symbolIndex");
    ASSERT_TRUE(answer);
    if (c.served) {
      EXPECT_TRUE(answer->result);
    } else {
      ASSERT_TRUE(answer->error);
      EXPECT_EQ(answer->error->code, -32601);
      EXPECT_EQ(answer->error->message, "Method '$/test/symbolIndex' not found or not supported");
    }
  }
}

TEST(RouteTableRouting, MethodsTheServerSendsAreUnknownFromAClient) {
  auto server = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
  ASSERT_TRUE(ask(*server, 0, "initialize")->result);
  for (const char* method : {"window/logMessage", "textDocument/publishDiagnostics", "client/registerCapability"}) {
    ASSERT_TRUE(find_route(method)) << method;
    EXPECT_EQ(classify_method(method), MessageClass::Read) << method;
    auto answer = ask(*server, 1, method);
    ASSERT_TRUE(answer && answer->error) << method;
    EXPECT_EQ(answer->error->message, std::string("Method '") + method + "' not found or not supported");
  }
  // Matched by the router before the table: never "not advertised".
  EXPECT_EQ(classify_method("initialize"), MessageClass::Mutation);
  EXPECT_EQ(classify_method("$/cancelRequest"), MessageClass::Immediate);
}

} // namespace
} // namespace vandrel::lsp
