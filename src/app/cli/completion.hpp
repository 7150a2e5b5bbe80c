// Shell completion scripts for bash, zsh, fish and PowerShell, tailored to
// the name the program was started under. Static text; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::app {

// "bash", "zsh", "fish", "powershell" (also for "pwsh"), ASCII
// case-insensitive, nothing trimmed; nothing for any other name.
std::optional<std::string_view> normalize_completion_shell(std::string_view shell);
// The stored script of the shell, or nothing for an unknown name.
std::optional<std::string_view> shell_completion(std::string_view shell);
// Puts the command name and the bash function name into a stored script.
std::string render_shell_completion(std::string_view script, std::string_view program_name);

} // namespace vandrel::app
