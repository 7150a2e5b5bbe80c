// User-facing configuration messages.
#include "config/reporting/user_messages.hpp"

namespace vandrel::config {

// Supplies the user-visible texts as UTF-8, with the dash and the arrow written as byte escapes.
const std::string_view kNoWorkspaceRootWarning =
    "vandrel: workspace root not detected \xE2\x80\x94 module resolution disabled. To enable: open the project "
    "folder in your editor (File > Open Folder) rather than individual files. This warning appears once per "
    "server session.";

std::string project_config_warning_text(std::string_view loader_message) {
  // The space after the arrow's escape matters: without it, the D and e of "Developer" would be
  // read as further hex digits.
  return "vandrel: " + std::string(loader_message) +
         " Fix the error in .vandrel.toml and reload the window (Ctrl+Shift+P \xE2\x86\x92 Developer: Reload Window) "
         "to apply your settings.";
}

} // namespace vandrel::config
