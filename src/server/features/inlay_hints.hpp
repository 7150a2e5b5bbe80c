// The records of the inlay-hint call.
#pragma once

#include <optional>
#include <string>

#include "base/wire_location.hpp"
#include "ide/hints/inlay_hints.hpp"

namespace vandrel::server {

struct InlayHintsQuery {
  std::string uri;
  std::optional<base::WireRange> range; // none: the whole document
  bool parameter_hints = true;
  bool type_hints = true;
};

} // namespace vandrel::server
