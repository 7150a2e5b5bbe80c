// The server settings whose value is read by the kind of its field alone:
// where each stands in the editor's `perl` object, the dotted name an
// editor's `workspace/configuration` asks for it by (where it may), and the
// field it sets. The settings reader and the configuration answer both walk
// this one list. Settings with a rule of their own (engines, severity, the
// critic's lists, the AI back end) are read beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/settings/server_config.hpp"

namespace vandrel::lsp {

struct SettingKey {
  using C = config::ServerConfig;
  // A blank text clears an optional text; an optional number keeps the low
  // 32 bits of the value sent.
  using Field = std::variant<bool C::*, std::uint64_t C::*, std::optional<std::uint32_t> C::*, std::string C::*,
                             std::optional<std::string> C::*, std::vector<std::string> C::*>;

  std::string_view section; // the object of `perl` it stands in ("formatting")
  std::string_view key;     // its key there ("tabs")
  // Its last dotted segment in a configuration request ("perl.formatting.tabs");
  // empty when the server does not answer for it.
  std::string_view answered_as;
  Field field;

  // Whether `dotted` ("perl.<section>.<answered_as>") names this setting.
  bool answers(std::string_view dotted) const {
    if (answered_as.empty() || !dotted.starts_with("perl.")) return false;
    dotted.remove_prefix(5);
    if (!dotted.starts_with(section)) return false;
    dotted.remove_prefix(section.size());
    return dotted.size() == answered_as.size() + 1 && dotted.front() == '.' && dotted.ends_with(answered_as);
  }
};

// Every such setting, each once.
std::span<const SettingKey> server_setting_keys();

} // namespace vandrel::lsp
