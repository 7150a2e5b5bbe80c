// Protocol positions of byte offsets in a navigation document: placed with
// the line starts the caller keeps (the snapshot's), else with starts
// scanned once, when the first answer of the file is placed.
#pragma once

#include "base/line_index.hpp"
#include "base/position.hpp"
#include "base/utf16.hpp"
#include "ide/navigation/definition.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::navigation {

class DocumentPositions {
public:
  explicit DocumentPositions(const NavigationDocument& doc) : doc_(doc) {}

  const std::vector<std::size_t>& line_starts() {
    if (doc_.line_starts) return *doc_.line_starts;
    if (!own_) own_ = base::LineIndex(std::string(doc_.text)).line_starts();
    return *own_;
  }

  base::LineCol position_of(std::size_t offset) {
    const auto& starts = line_starts();
    offset = std::min(offset, doc_.text.size());
    const std::size_t line = base::line_of_offset(starts, offset);
    return {static_cast<std::uint32_t>(line),
            static_cast<std::uint32_t>(base::utf16_units_between(doc_.text, starts[line], offset))};
  }

private:
  const NavigationDocument& doc_;
  std::optional<std::vector<std::size_t>> own_;
};

} // namespace vandrel::ide::navigation
