// The records of the inlay-hint call.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "base/wire_location.hpp"
#include "ide/hints/inlay_hints.hpp"

namespace vandrel::server {

class Core;

struct InlayHintsQuery {
  std::string uri;
  std::optional<base::WireRange> range; // none: the whole document
  bool parameter_hints = true;
  bool type_hints = true;
  // Hints past the answer's cap are never made.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};

// The editor's inlay-hint settings as they stand.
struct InlayHintSettings {
  bool enabled = true;
  bool parameter_hints = true;
  bool type_hints = true;
  std::size_t max_label_chars = 30;
};
InlayHintSettings inlay_hint_settings(const Core& core);

} // namespace vandrel::server
