/*
 * Finds colour notations in a text and writes a colour out in several spellings. `detect_colors`
 * cuts the text into lines and runs four passes over them (hexadecimal, terminal escapes, quoted
 * names, `color`/`colored` calls), which gather records in one list. That list is then stripped of
 * duplicates, so results come grouped by pass and not by position. Numbers and names are turned
 * into a `Color` by small helpers sharing one table of names, which `color_to_presentations` also
 * reads in the other direction. The compiled patterns are the one state kept between calls.
 */
#include "ide/editing/colors.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "base/text.hpp"
#include "base/utf16.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

namespace vandrel::ide::editing {

namespace color_scan {

using perl::heredoc_anti_patterns::Regex;
using perl::heredoc_anti_patterns::SearchText;

struct NamedColor {
  std::string_view name;
  int r, g, b;
};

// The names are lower case because lookups fold their input before comparing. The alternation in
// `Patterns::named` spells the same names: a name added here alone is not found as a bare quoted
// word, though a `color` call would still resolve it.
constexpr std::array<NamedColor, 17> kNamed{{{"aqua", 0, 255, 255},    {"black", 0, 0, 0},
                                              {"blue", 0, 0, 255},      {"fuchsia", 255, 0, 255},
                                              {"gray", 128, 128, 128},  {"green", 0, 128, 0},
                                              {"lime", 0, 255, 0},      {"maroon", 128, 0, 0},
                                              {"navy", 0, 0, 128},      {"olive", 128, 128, 0},
                                              {"orange", 255, 165, 0},  {"purple", 128, 0, 128},
                                              {"red", 255, 0, 0},       {"silver", 192, 192, 192},
                                              {"teal", 0, 128, 128},    {"white", 255, 255, 255},
                                              {"yellow", 255, 255, 0}}};

// Scales channels from 0..255 to 0..1 without clamping, so the caller keeps them in range. Alpha
// defaults to 255, which becomes 1.0, fully opaque.
Color bytes(int r, int g, int b, int a = 255) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

// The four patterns, compiled once per process and shared read-only.
struct Patterns {
  // The closing `\b` makes the engine move on from three digits to six or eight: in `#ff0000` the
  // short form fails after `ff0`, then six digits match. A run of four, such as `#abcd`, matches
  // no alternative.
  Regex hex{R"(#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})\b)"};
  // Matches the escape as spelled in source (`\e[`, `\033[`, `\x1b[`, `\x{1b}[`), not a raw escape
  // byte. Group 1 is the parameter list between `[` and `m`.
  Regex ansi{R"(\\(?:e|033|x1[bB]|x\{1[bB]\})\[([0-9;]+)m)"};
  Regex named{
      R"((?i)\b(aqua|black|blue|fuchsia|gray|green|lime|maroon|navy|olive|orange|purple|red|silver|teal|white|yellow)\b)"};
  // Group 1 is the quoted word alone, after at most one earlier argument that holds no comma. As
  // `\w+` takes no space, `'bold red'` does not match.
  Regex term{R"(color(?:ed)?\s*\(\s*(?:[^,]*,\s*)?['"](\w+)['"]\s*\))"};
};
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The caller passes a hexadecimal digit, as the pattern ensures; other characters would fall
// through to the upper-case branch and give a meaningless number.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A decimal parameter from 0 to 255, with one leading plus allowed. The limit of three characters
// keeps the sum at 999 or below, so it cannot overflow: `007` gives 7, while `256`, an empty
// string and a lone `+` give none.
std::optional<int> byte_param(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.size() > 3) return std::nullopt;
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return std::nullopt;
  return v;
}

// A colour of the 256-entry terminal palette; `n` must be 0 to 255, which `byte_param` guarantees,
// since the base table is indexed unchecked.
std::optional<Color> palette(int n) {
  static constexpr std::array<std::array<int, 3>, 16> kBase{{{0, 0, 0},       {204, 0, 0},     {0, 204, 0},
                                                             {204, 204, 0},   {0, 0, 204},     {204, 0, 204},
                                                             {0, 204, 204},   {204, 204, 204}, {128, 128, 128},
                                                             {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                                             {0, 0, 255},     {255, 0, 255},   {0, 255, 255},
                                                             {255, 255, 255}}};
  if (n < 16) return bytes(kBase[n][0], kBase[n][1], kBase[n][2]);
  if (n < 232) {
    // From 16 on, a 6x6x6 cube with red as the highest digit. For 208, `k` is 192, the digits are
    // 5, 2, 0 and the channels 255, 135, 0.
    const int k = n - 16;
    const auto c = [](int v) { return v == 0 ? 0 : 40 * v + 55; };
    return bytes(c(k / 36), c((k % 36) / 6), c(k % 6));
  }
  // The last 24 entries are greys in steps of ten, from 8 at 232 to 238 at 255.
  const int g = 8 + 10 * (n - 232);
  return bytes(g, g, g);
}

// Tries the forms from most to least specific: 24-bit (`38;2;r;g;b`), palette (`38;5;n`), then the
// classic codes; 48 serves as 38 does. The first two may stand among other parameters, as in
// `1;38;5;208`.
std::optional<Color> ansi_color(std::string_view params) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t semi = params.find(';', at);
    parts.push_back(params.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
    if (semi == std::string_view::npos) break;
    at = semi + 1;
  }
  const auto fg_or_bg = [](std::string_view p) { return p == "38" || p == "48"; };
  if (parts.size() >= 5)
    for (std::size_t i = 0; i + 4 < parts.size(); ++i)
      if (fg_or_bg(parts[i]) && parts[i + 1] == "2") {
        const auto r = byte_param(parts[i + 2]), g = byte_param(parts[i + 3]), b = byte_param(parts[i + 4]);
        // A malformed component ends the search: the sequence gets no colour, without a try at the
        // later forms.
        if (!r || !g || !b) return std::nullopt;
        return bytes(*r, *g, *b);
      }
  if (parts.size() >= 3)
    for (std::size_t i = 0; i + 2 < parts.size(); ++i)
      if (fg_or_bg(parts[i]) && parts[i + 1] == "5") {
        const auto n = byte_param(parts[i + 2]);
        if (!n) return std::nullopt;
        return palette(*n);
      }
  struct Classic {
    int code;
    double r, g, b;
  };
  static constexpr std::array<Classic, 8> kNormal{{{0, 0, 0, 0},
                                                    {1, 0.8, 0, 0},
                                                    {2, 0, 0.8, 0},
                                                    {3, 0.8, 0.8, 0},
                                                    {4, 0, 0, 0.8},
                                                    {5, 0.8, 0, 0.8},
                                                    {6, 0, 0.8, 0.8},
                                                    {7, 0.8, 0.8, 0.8}}};
  static constexpr std::array<Classic, 8> kBright{{{0, 0.5, 0.5, 0.5},
                                                    {1, 1, 0, 0},
                                                    {2, 0, 1, 0},
                                                    {3, 1, 1, 0},
                                                    {4, 0, 0, 1},
                                                    {5, 1, 0, 1},
                                                    {6, 0, 1, 1},
                                                    {7, 1, 1, 1}}};
  // Compares the whole parameter list, so `31`, `0;31` and `41` give normal red, `91`, `1;31` and
  // `101` bright red, and a longer list such as `1;4;31` gives nothing.
  for (int d = 0; d < 8; ++d) {
    const std::string n = std::to_string(d);
    if (params == "3" + n || params == "0;3" + n || params == "4" + n || params == "0;4" + n)
      return Color{kNormal[d].r, kNormal[d].g, kNormal[d].b, 1};
    if (params == "9" + n || params == "1;3" + n || params == "10" + n)
      return Color{kBright[d].r, kBright[d].g, kBright[d].b, 1};
  }
  return std::nullopt;
}

// Spans strictly inside like quotes on one line, backslashes escaping.
std::vector<std::pair<std::size_t, std::size_t>> quoted_spans(std::string_view line) {
  // Half-open byte ranges without the quotes themselves; an empty string yields an empty range.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char q = line[i];
    if (q != '"' && q != '\'') {
      ++i;
      continue;
    }
    const std::size_t j = base::closing_quote(line, i);
    // An unclosed quote ends the scan, so nothing after it on the line counts as quoted.
    if (j == std::string_view::npos) break;
    out.emplace_back(i + 1, j);
    i = j + 1;
  }
  return out;
}

// Cheap tests that let most lines skip a pattern: a "#" before a
// hexadecimal digit; a colour name somewhere inside the quotes.
bool hash_before_hex_digit(std::string_view line) {
  // The cast matters: `isxdigit` is undefined for a negative `char`, which a byte of non-ASCII
  // text can be.
  for (std::size_t at = line.find('#'); at != std::string_view::npos; at = line.find('#', at + 1))
    if (at + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + 1]))) return true;
  return false;
}

// Looks for substrings, so a quoted `bored` passes because it holds `red`; the word boundaries in
// the pattern then reject it.
bool names_a_color(std::string_view line, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  std::string lower;
  for (const auto& [s, e] : spans) {
    lower.assign(line.substr(s, e - s));
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& n : kNamed)
      if (lower.find(n.name) != std::string::npos) return true;
  }
  return false;
}

// The bit pattern of a double, for exact comparison in the duplicate key. Equal channel bytes go
// through the same division in `bytes`, so they give equal bits.
std::uint64_t bits(double d) {
  std::uint64_t b;
  static_assert(sizeof b == sizeof d);
  std::memcpy(&b, &d, sizeof b);
  return b;
}


// Takes a whole name in any ASCII case: `Red` is found, while `dark red` or a name with spaces
// around it is not.
std::optional<Color> lookup_named_color(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& n : kNamed)
    if (n.name == lower) return bytes(n.r, n.g, n.b);
  return std::nullopt;
}

std::vector<ColorInformation> detect_colors(std::string_view text) {
  struct Line {
    std::uint32_t number;
    std::string_view text;
  };
  std::vector<Line> lines;
  // Line numbers start at zero, and a final newline opens no further line. The stored views point
  // into `text`, so nothing is copied.
  for (std::size_t at = 0, n = 0; at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // A carriage return is dropped only before a newline; one that ends the text stays in its
    // line.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({static_cast<std::uint32_t>(n), line});
    at = next;
  }
  const Patterns& p = patterns();
  std::vector<ColorInformation> found;
  const auto record = [&](const Line& l, std::size_t s, std::size_t e, Color c, ColorNotation how) {
    // The patterns report byte offsets, while ranges count UTF-16 units: after one `é`, two bytes
    // in UTF-8, the column is one less than the offset.
    const auto col = [&](std::size_t o) { return static_cast<std::uint32_t>(base::utf16_units_between(l.text, 0, o)); };
    found.push_back({{{l.number, col(s)}, {l.number, col(e)}}, c, how});
  };
  // A line without the pattern's key character cannot match it: skipped
  // before the engine sees it.
  for (const auto& l : lines) {
    if (!hash_before_hex_digit(l.text)) continue;
    const SearchText s(l.text);
    // Matches count anywhere on the line, quoted or not, unlike the names below.
    for (const auto& m : p.hex.find_all(s)) {
      const std::string_view d = m.group_text(s.view(), 1);
      Color c;
      // Doubles a shorthand digit: `8` stands for `88`, and 8 * 17 = 136 = 0x88.
      if (d.size() == 3) c = bytes(hex_digit(d[0]) * 17, hex_digit(d[1]) * 17, hex_digit(d[2]) * 17);
      else {
        const auto at = [&](std::size_t i) { return hex_digit(d[i]) * 16 + hex_digit(d[i + 1]); };
        // With eight digits, the last pair is alpha.
        c = d.size() == 6 ? bytes(at(0), at(2), at(4)) : bytes(at(0), at(2), at(4), at(6));
      }
      record(l, m.start, m.end, c, ColorNotation::Hex);
    }
  }
  for (const auto& l : lines) {
    if (l.text.find('\\') == std::string_view::npos || l.text.find('[') == std::string_view::npos) continue;
    const SearchText s(l.text);
    for (const auto& m : p.ansi.find_all(s))
      if (const auto c = ansi_color(m.group_text(s.view(), 1))) record(l, m.start, m.end, *c, ColorNotation::AnsiEscape);
  }
  for (const auto& l : lines) {
    const auto spans = quoted_spans(l.text);
    if (spans.empty() || !names_a_color(l.text, spans)) continue;
    const SearchText s(l.text);
    for (const auto& m : p.named.find_all(s)) {
      // The match must lie wholly within one quoted range: in `$red = "red"` the second word is
      // kept and the variable is not.
      const bool inside = std::any_of(spans.begin(), spans.end(),
                                      [&](const auto& sp) { return sp.first <= m.start && m.end <= sp.second; });
      if (!inside) continue;
      if (const auto c = lookup_named_color(s.view().substr(m.start, m.end - m.start)))
        record(l, m.start, m.end, *c, ColorNotation::Named);
    }
  }
  for (const auto& l : lines) {
    if (l.text.find("color") == std::string_view::npos) continue;
    const SearchText s(l.text);
    for (const auto& m : p.term.find_all(s)) {
      if (m.groups.size() < 2 || !m.groups[1]) continue;
      // Records the word, not the call, so the range equals that of the quoted-name pass. In
      // `colored('x', 'red')` both report columns 14 to 17, which lets the step below merge them.
      const auto [gs, ge] = *m.groups[1];
      if (const auto c = lookup_named_color(s.view().substr(gs, ge - gs)))
        record(l, gs, ge, *c, ColorNotation::TermAnsiColor);
    }
  }
  // One record per range and colour; a quoted word in a `colored` call is
  // found twice and kept as the call's (it names an attribute, not a colour
  // literal to rewrite).
  std::vector<ColorInformation> out;
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t,
                      std::uint64_t, std::uint64_t>>
      seen;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& f = found[i];
    const auto key = std::make_tuple(f.range.start.line, f.range.start.character, f.range.end.line,
                                     f.range.end.character, bits(f.color.red), bits(f.color.green),
                                     bits(f.color.blue), bits(f.color.alpha));
    // A repeat adds no record, but a repeat from a `colored` call passes its notation on to the
    // record already kept.
    if (!seen.insert(key).second) {
      for (auto& kept : out)
        if (kept.range == f.range && f.notation == ColorNotation::TermAnsiColor) kept.notation = f.notation;
      continue;
    }
    out.push_back(f);
  }
  return out;
}

// Gives the hexadecimal, rgb and hsl forms in that order, then the name if there is one. Alpha of
// 0.99 or more counts as opaque and is left out of the text.
std::vector<std::string> color_to_presentations(const Color& c) {
  const auto byte = [](double v) {
    // NaN is caught first because `clamp` would let it through, and converting it to `int` is
    // undefined.
    if (std::isnan(v)) return 0;
    const double r = std::round(v * 255.0);
    return static_cast<int>(std::clamp(r, 0.0, 255.0));
  };
  const int R = byte(c.red), G = byte(c.green), B = byte(c.blue), A = byte(c.alpha);
  const bool opaque = c.alpha >= 0.99;
  char buf[128];
  std::vector<std::string> out;
  if (opaque) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", R, G, B);
  else std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", R, G, B, A);
  out.emplace_back(buf);
  if (opaque) std::snprintf(buf, sizeof buf, "rgb(%d, %d, %d)", R, G, B);
  else std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %.2f)", R, G, B, c.alpha);
  out.emplace_back(buf);
  const double mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue});
  const double l = (mx + mn) / 2, d = mx - mn;
  double h = 0, s = 0;
  // Greys keep hue and saturation at zero. For channels within 0..1 this test also avoids a zero
  // divisor, as lightness reaches 0 or 1 only when the channels are equal. Orange (255, 165, 0)
  // has lightness 0.5, saturation 1 and hue 60 * 0.647, printed as `hsl(39, 100%, 50%)`.
  if (d != 0) {
    s = d / (1 - std::fabs(2 * l - 1));
    if (mx == c.red) h = 60 * std::fmod((c.green - c.blue) / d, 6.0);
    else if (mx == c.green) h = 60 * ((c.blue - c.red) / d + 2);
    else h = 60 * ((c.red - c.green) / d + 4);
    // `fmod` keeps the sign, so a red maximum with more blue than green gives a negative hue:
    // fuchsia comes to -60 and is turned to 300.
    if (h < 0) h += 360;
  }
  // Rounds to a whole number and bounds it before the cast, since converting NaN, a negative or an
  // oversized double to an unsigned type is undefined.
  const auto whole = [](double v) -> unsigned long long {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= 0) return 0;
    if (r >= 4294967295.0) return 4294967295ULL;
    return static_cast<unsigned long long>(r);
  };
  if (opaque) std::snprintf(buf, sizeof buf, "hsl(%llu, %llu%%, %llu%%)", whole(h), whole(s * 100), whole(l * 100));
  else
    std::snprintf(buf, sizeof buf, "hsla(%llu, %llu%%, %llu%%, %.2f)", whole(h), whole(s * 100), whole(l * 100),
                  c.alpha);
  out.emplace_back(buf);
  // A name cannot carry alpha, so only opaque colours get one, and the rounded bytes must equal
  // the table's exactly.
  if (opaque)
    for (const auto& n : kNamed)
      if (n.r == R && n.g == G && n.b == B) {
        out.emplace_back(n.name);
        break;
      }
  return out;
}

} // namespace color_scan

std::optional<Color> lookup_named_color(std::string_view name) {
  // The qualifier is needed: unqualified, the name would find this function itself and recurse.
  return color_scan::lookup_named_color(name);
}

std::vector<ColorInformation> detect_colors(std::string_view text) {
  return color_scan::detect_colors(text);
}

std::vector<std::string> color_to_presentations(const Color& c) {
  return color_scan::color_to_presentations(c);
}

} // namespace vandrel::ide::editing
