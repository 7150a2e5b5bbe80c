// The lines `perlcritic` prints in the verbose format
// "%f:%l:%c:%s:%p:%m\n": file, line, column, severity, policy, message.
// Lines that do not fit are skipped. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::critic {

struct ParsedCriticLine {
  std::string file;
  std::string policy;
  std::string message;
  std::uint32_t line = 1;   // one-based
  std::uint32_t column = 1; // one-based
  std::uint8_t severity = 3;
  friend bool operator==(const ParsedCriticLine&, const ParsedCriticLine&) = default;
};

std::vector<ParsedCriticLine> parse_critic_output(std::string_view output);

// The index of the colon that ends the policy name at the start of `text`
// ("Policy::Name:message"), or none.
std::optional<std::size_t> find_policy_message_boundary(std::string_view text);

// Output bytes as text: UTF-8 when valid, else Windows-1252.
std::string decode_critic_output(std::string_view bytes);

} // namespace vandrel::ide::critic
