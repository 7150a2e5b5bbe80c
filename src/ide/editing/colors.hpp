// Colour literals of a text, for swatches: hexadecimal codes (#rgb,
// #rrggbb, #rrggbbaa), ANSI escape sequences written as Perl string escapes,
// the seventeen basic colour names inside quotes, and the colour word of a
// `Term::ANSIColor` call. A textual scan, no tree. Also the texts that may
// replace a picked colour. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire_location.hpp"

namespace vandrel::ide::editing {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

// Where a colour was written: only a hexadecimal code or a quoted name can
// be replaced by another notation; an escape or a `Term::ANSIColor` word
// cannot.
enum class ColorNotation : std::uint8_t { Hex, AnsiEscape, Named, TermAnsiColor };

struct ColorInformation {
  base::WireRange range; // on one line, UTF-16 columns
  Color color;
  ColorNotation notation = ColorNotation::Hex;
};

// The colours in the order hexadecimal, escape, named, `Term::ANSIColor`,
// each by line and column; one record per range and colour.
std::vector<ColorInformation> detect_colors(std::string_view text);

// The basic colour of `name` (ASCII case ignored), alpha 1.
std::optional<Color> lookup_named_color(std::string_view name);

// "#RRGGBB[AA]", "rgb(...)"/"rgba(...)", "hsl(...)"/"hsla(...)", and for an
// opaque colour of the basic table its name.
std::vector<std::string> color_to_presentations(const Color& color);

} // namespace vandrel::ide::editing
