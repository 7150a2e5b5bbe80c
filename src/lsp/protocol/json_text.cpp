/*
 * Appends a quoted JSON string, scanning it first so that nothing is written before one odd byte,
 * even the last, hands the whole value to the library.
 */
#include "lsp/protocol/json_text.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

void JsonTextWriter::string(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
      out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
  }
  out_ += '"';
  out_ += value;
  out_ += '"';
}

} // namespace vandrel::lsp::protocol
