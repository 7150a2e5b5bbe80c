// The native formatter's style record: filled by the driver from the
// editor's options and the formatter settings, read by the line formatter
// and the document renderer. Plain data.
#pragma once

#include <cstdint>
#include <limits>

namespace vandrel::ide::format {

// What happens to the line breaks at the end of a formatted document.
enum class FinalNewlinePolicy : std::uint8_t {
  Keep, // leave them as they are
  None, // remove every trailing CR and LF
  One,  // exactly one "\n"
};

struct NativeFormatStyle {
  // Longest line wanted, in characters; kNoLineLimit means unlimited.
  std::uint32_t line_width = 100;
  std::uint32_t indent_width = 4;
  bool use_tabs = false;
  bool trailing_comma = false;
  // Opening brace of a simple block on a line of its own.
  bool brace_placement = false;
  // `elsif`/`else` start a new line instead of following `}`.
  bool else_placement = false;
  // No blank between a condition keyword and its `(`.
  bool keyword_spacing = false;
  FinalNewlinePolicy final_newline = FinalNewlinePolicy::Keep;

  static constexpr std::uint32_t kNoLineLimit = std::numeric_limits<std::uint32_t>::max();
};

} // namespace vandrel::ide::format
