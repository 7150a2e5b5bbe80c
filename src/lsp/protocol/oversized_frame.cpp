/*
 * Packs a dropped frame's declared length into a request-shaped notice and reads it back, giving
 * none for params of another shape.
 */
#include "lsp/protocol/oversized_frame.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

JsonRpcRequest oversized_frame_notice(std::string_view method, std::uint64_t declared) {
  JsonRpcRequest notice;
  notice.method = std::string(method);
  notice.params = JsonBox(nlohmann::json{{"bytes", declared}});
  return notice;
}

std::optional<std::uint64_t> oversized_frame_bytes(const JsonRpcRequest& notice) {
  const nlohmann::json* params = notice.params.get();
  // These checks come first because the const operator[] below must not be used with a missing
  // key.
  if (params == nullptr || !params->is_object() || !params->contains("bytes") ||
      !(*params)["bytes"].is_number_unsigned())
    return std::nullopt;
  return (*params)["bytes"].get<std::uint64_t>();
}

} // namespace vandrel::lsp::protocol
