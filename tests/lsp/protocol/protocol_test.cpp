// JSON-RPC records: id decoding, message decoding, wire form, position
// readers and the cancelled answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Follows JSON-RPC messages from text to record and back. Bodies go through parse_json_body and
// then decode_request, which also needs the repeated member name the parser reports; responses go
// out through serialize_response. The remaining tests cover the readers for required positions and
// ranges, and the answer built for a cancelled request. Most cases are tables or short literals
// that pin the exact error text.
TEST(JsonRpcId, DecodesByJsonType) {
  struct Case {
    const char* value;
    std::optional<JsonRpcId> id;
    const char* error;
  };
  // Integers are accepted up to the largest signed 64-bit value; 9223372036854775808 is one beyond
  // it. 1e2 is a whole number, but the library parses an exponent as floating point, so it is
  // refused like 1.5. Null has a message of its own.
  const Case cases[] = {
      {"\"abc\"", JsonRpcId("abc"), ""},
      {"-5", JsonRpcId(std::int64_t{-5}), ""},
      {"9223372036854775807", JsonRpcId(std::int64_t{INT64_MAX}), ""},
      {"9223372036854775808", std::nullopt, "JSON-RPC id must be an integer"},
      {"1.5", std::nullopt, "JSON-RPC id must be an integer"},
      {"1e2", std::nullopt, "JSON-RPC id must be an integer"},
      {"null", std::nullopt, "JSON-RPC id must not be null"},
      {"true", std::nullopt, "JSON-RPC id must be an integer or string"},
      {"[1]", std::nullopt, "JSON-RPC id must be an integer or string"},
      {"{}", std::nullopt, "JSON-RPC id must be an integer or string"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_optional_json_rpc_id(json::parse(c.value));
    if (c.id) {
      ASSERT_TRUE(r) << c.value;
      EXPECT_EQ(r.value(), *c.id) << c.value;
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), c.error) << c.value;
    }
  }
  // A number and a string with the same digits are different ids, so a reply to 1 cannot be
  // matched to a request "1".
  EXPECT_NE(JsonRpcId(std::int64_t{1}), JsonRpcId("1"));
  // Stricter than std::hash demands: unequal keys may share a hash, but here the type must also
  // change it.
  EXPECT_NE(std::hash<JsonRpcId>{}(JsonRpcId(std::int64_t{1})), std::hash<JsonRpcId>{}(JsonRpcId("1")));
}

TEST(DecodeRequest, RequiresStringJsonrpcAndMethodAndRefusesRepeats) {
  // The parsed object holds one value per name, so a repeat can be noticed only while parsing.
  // That is why dup is filled first and then handed to decode_request.
  auto decode = [](std::string_view text) {
    std::string dup;
    auto v = parse_json_body(text, &dup);
    EXPECT_TRUE(v) << text;
    return decode_request(v.value(), dup);
  };
  EXPECT_FALSE(decode(R"({"id":1,"method":"m"})"));
  EXPECT_FALSE(decode(R"({"jsonrpc":"2.0","id":1})"));
  EXPECT_FALSE(decode(R"({"jsonrpc":2,"method":"m"})"));
  EXPECT_FALSE(decode(R"({"jsonrpc":"2.0","method":7})"));
  EXPECT_FALSE(decode(R"({"jsonrpc":"2.0","method":"m","method":"m"})"));
  EXPECT_FALSE(decode(R"([{"jsonrpc":"2.0","method":"m"}])"));
  // A repeated member inside params is not a repeated message member.
  EXPECT_TRUE(decode(R"({"jsonrpc":"2.0","method":"m","params":{"a":1,"a":2}})"));

  // Null params count as absent, the unknown member x is ignored, and any trouble with jsonrpc
  // concerns its type: the string "1.0" is kept as sent.
  auto null_params = decode(R"({"jsonrpc":"1.0","method":"m","params":null,"x":1})");
  ASSERT_TRUE(null_params);
  EXPECT_FALSE(null_params.value().params);
  EXPECT_FALSE(null_params.value().id);
  EXPECT_EQ(null_params.value().jsonrpc, "1.0");
  auto array_params = decode(R"({"jsonrpc":"2.0","id":"x","method":"m","params":[1,2]})");
  ASSERT_TRUE(array_params);
  EXPECT_EQ(*array_params.value().params, json::parse("[1,2]"));
  EXPECT_EQ(*array_params.value().id, JsonRpcId("x"));
}

TEST(DecodeRequest, RefusesHostileNestingInsteadOfOverflowingTheStack) {
  // 300000 open arrays are far beyond the limit of 256 levels, and the parser must answer with an
  // error rather than recurse that deep.
  std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + std::string(300000, '[') +
                     std::string(300000, ']') + "}";
  auto r = parse_json_body(deep, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "JSON nested deeper than 256 levels");
  // 200 levels stay under the limit. A bare array parses too, since the message shape is checked
  // later, in decode_request.
  std::string fine = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(parse_json_body(fine, nullptr));
}

TEST(SerializeResponse, KeepsDeclarationOrderAndWritesNullData) {
  JsonRpcResponse ok;
  ok.id = JsonRpcId(std::int64_t{7});
  // Keys inside the result come out sorted, a before z, because the library's object is ordered by
  // name; the envelope keeps jsonrpc, id, result.
  ok.result = json{{"z", 1}, {"a", 2}};
  EXPECT_EQ(serialize_response(ok), R"({"jsonrpc":"2.0","id":7,"result":{"a":2,"z":1}})");

  // A missing id and missing error data are both written as null, not left out.
  JsonRpcResponse err;
  err.error = JsonRpcError{-32602, "bad", {}};
  EXPECT_EQ(serialize_response(err), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32602,"message":"bad","data":null}})");

  // A result holding JSON null is still a result and is written, unlike the response below, which
  // has neither result nor error and so gets neither key.
  JsonRpcResponse null_result;
  null_result.id = JsonRpcId("s");
  null_result.result = json(nullptr);
  EXPECT_EQ(serialize_response(null_result), R"({"jsonrpc":"2.0","id":"s","result":null})");

  JsonRpcResponse neither;
  neither.id = JsonRpcId(std::int64_t{1});
  EXPECT_EQ(serialize_response(neither), R"({"jsonrpc":"2.0","id":1})");
}

TEST(RequiredPositions, ReportTheFirstMissingOrOversizedMember) {
  struct Case {
    const char* params; // "" for absent params
    const char* error;  // "" for success
  };
  // The line is checked before the character. Negative, floating and string values count as
  // missing, even 1.0, while 4294967296 has its own message because it is an integer that does not
  // fit; 4294967295 is the largest accepted.
  const Case position_cases[] = {
      {R"({"position":{"line":3,"character":0}})", ""},
      {"", "Missing required parameter: position.line"},
      {"[1]", "Missing required parameter: position.line"},
      {R"({"position":{"line":-1,"character":0}})", "Missing required parameter: position.line"},
      {R"({"position":{"line":1.0,"character":0}})", "Missing required parameter: position.line"},
      {R"({"position":{"line":"1","character":0}})", "Missing required parameter: position.line"},
      {R"({"position":{"line":4294967296,"character":0}})", "position.line exceeds u32::MAX"},
      {R"({"position":{"line":4294967295,"character":0}})", ""},
      {R"({"position":{"line":1}})", "Missing required parameter: position.character"},
  };
  for (const auto& c : position_cases) {
    json params = *c.params ? json::parse(c.params) : json();
    // An empty params string stands for absent params, so a null pointer is passed instead of the
    // placeholder value.
    auto r = req_position(*c.params ? &params : nullptr);
    if (!*c.error) {
      EXPECT_TRUE(r) << c.params;
      continue;
    }
    ASSERT_FALSE(r) << c.params;
    EXPECT_EQ(r.error().code, -32602);
    EXPECT_EQ(r.error().message, c.error) << c.params;
  }
  json p = json::parse(R"({"position":{"line":3,"character":9}})");
  EXPECT_EQ(req_position(&p).value().line, 3u);
  EXPECT_EQ(req_position(&p).value().character, 9u);

  json missing_end = json::parse(R"({"range":{"start":{"line":1,"character":2},"end":{"character":3}}})");
  EXPECT_EQ(req_range(&missing_end).error().message, "Missing required parameter: range.end.line");
  json backwards = json::parse(R"({"range":{"start":{"line":9,"character":2},"end":{"line":1,"character":0}}})");
  auto r = req_range(&backwards);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().start.line, 9u);
  EXPECT_EQ(r.value().end.line, 1u);
  json big = json::parse(R"({"range":{"start":{"line":1,"character":4294967296},"end":{"line":1,"character":0}}})");
  EXPECT_EQ(req_range(&big).error().message, "range.start.character exceeds u32::MAX");
}

TEST(CancelledResponse, NamesTheProviderAndCarriesTheId) {
  json id = "abc";
  auto r = cancelled_response_with_method(&id, "workspace/symbol");
  EXPECT_EQ(*r.id, JsonRpcId("abc"));
  EXPECT_EQ(r.error->code, -32800);
  // The message uses "symbol" from "workspace/symbol", while data keeps the full method name.
  // "shutdown" has no slash and is used whole.
  EXPECT_EQ(r.error->message, "Request cancelled - symbol provider");
  EXPECT_EQ((*r.error->data)["provider"], "workspace/symbol");
  EXPECT_EQ((*r.error->data)["request_id"], "abc");
  // Only the type is checked, so the test does not depend on a particular time.
  EXPECT_TRUE((*r.error->data)["timestamp"].is_number_unsigned());

  auto none = cancelled_response_with_method(nullptr, "shutdown");
  EXPECT_FALSE(none.id);
  EXPECT_EQ(none.error->message, "Request cancelled - shutdown provider");
  EXPECT_TRUE((*none.error->data)["request_id"].is_null());
  EXPECT_EQ(document_not_found_error().dump(), R"({"message":"Document not found","status":"error"})");
}

} // namespace
} // namespace vandrel::lsp
