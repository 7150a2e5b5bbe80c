// Texts the configuration layer shows the user, with their severity; the
// protocol side sends them with `window/showMessage`. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::config {

enum class MessageType : std::uint8_t { Error = 1, Warning = 2, Info = 3, Log = 4 };

struct UserMessage {
  MessageType type = MessageType::Warning;
  std::string text;
  friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

// Shown once per connection when no workspace root is known.
extern const std::string_view kNoWorkspaceRootWarning;

// "vandrel: {loader message} Fix the error in .vandrel.toml and reload ...".
std::string project_config_warning_text(std::string_view loader_message);

} // namespace vandrel::config
