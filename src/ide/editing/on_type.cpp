/*
 * Works out the leading white space a line should have after a line break or `}` was typed, and
 * returns it as a single replacement or nothing. The text is split into lines, and a pass from the
 * top down to the target line rules out heredoc bodies and POD. A line break then copies the
 * indent of the line above, while `}` walks upwards counting braces until it meets the line that
 * opened the block. Nothing is kept between calls, so each one reads the text afresh.
 */
#include "ide/editing/on_type.hpp"

#include <deque>
#include <vector>

#include "base/utf16.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/editing/text_scan.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::editing {

namespace on_type_scan {


// The views point into `text` and are valid only as long as it is. A final line feed yields one
// more, empty line, so the line just created by typing can be indexed: "a\n" gives "a" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      if (at < text.size() || out.empty() || text.empty()) out.push_back(text.substr(at));
      break;
    }
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    at = nl + 1;
    if (at == text.size()) {
      out.emplace_back();
      break;
    }
  }
  return out;
}

// A line of nothing but white space is returned whole.
std::string_view leading_white(std::string_view line) {
  const std::string_view rest = base::trim_start(line, base::unicode_white_space);
  return line.substr(0, line.size() - rest.size());
}

// Names of the heredocs a line opens, in order.
void heredoc_names(std::string_view line, std::deque<std::string>& pending) {
  // Names are queued in the order of their operators because the bodies follow in that order:
  // after `print <<A, <<B;` the body of A must end before that of B begins.
  for (std::size_t at = line.find("<<"); at != std::string_view::npos; at = line.find("<<", at + 2)) {
    std::size_t i = at + 2;
    if (i < line.size() && line[i] == '~') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string name;
    const char c = line[i];
    if (c == '"' || c == '\'' || c == '`') {
      const std::size_t close = line.find(c, i + 1);
      name = std::string(line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    } else if (c == '\\' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      std::size_t j = c == '\\' ? i + 1 : i;
      const std::size_t s = j;
      while (j < line.size() && is_ident_byte(line[j])) ++j;
      name = std::string(line.substr(s, j - s));
    } else {
      // Anything else after `<<`, such as the digit in `1 << 3`, is a shift and opens no body.
      continue;
    }
    if (!name.empty()) pending.push_back(std::move(name));
  }
}

// Whether line `target` lies inside a heredoc body or a POD block.
bool inside_heredoc_or_pod(const std::vector<std::string_view>& lines, std::size_t target) {
  std::deque<std::string> pending;
  bool pod = false;
  // Whether a line is inside depends on all lines above it, hence the start at 0. `target` must be
  // a valid index, which the caller checks first. The lines that open or close a body or block do
  // not count as inside.
  for (std::size_t i = 0; i <= target; ++i) {
    const std::string_view line = lines[i];
    if (!pending.empty()) {
      std::string_view t = base::trim(line, base::unicode_white_space);
      while (!t.empty() && t.back() == ';') t.remove_suffix(1);
      t = base::trim_end(t, base::unicode_white_space);
      // Surrounding white space and trailing semicolons are already gone, so an indented `EOT;`
      // ends the body too. Only the front name is compared, as later bodies have not begun.
      if (t == pending.front()) {
        pending.pop_front();
        continue;
      }
      if (i == target) return true;
      continue;
    }
    if (pod) {
      const std::string_view t = base::trim_end(line, base::unicode_white_space);
      if (t == "=cut" || t == "=end" || t.starts_with("=end ") || t.starts_with("=end\t")) {
        pod = false;
        continue;
      }
      if (i == target) return true;
      continue;
    }
    for (std::string_view d : {"=pod", "=head1", "=head2", "=head3", "=head4", "=over", "=begin", "=item"}) {
      if (!line.starts_with(d)) continue;
      // The command must be a whole word: `=head1 NAME` opens a block, `=overview` does not.
      if (line.size() == d.size() || base::is_unicode_white_space(base::decode_utf8(line, d.size()).cp)) {
        pod = true;
        break;
      }
    }
    if (!pod) heredoc_names(line, pending);
  }
  return false;
}

// The braces of a line outside strings, comments, `qw{...}` and regex
// quantifiers, in order.
std::string braces_of(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else if (c == '#') {
      break;
    } else if (c == 'q' && line.substr(i, 3) == "qw{") {
      const std::size_t close = line.find('}', i + 3);
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else if (c == '{' && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
      // Digits followed by `}` or `,` make a quantifier, which is skipped with its closing brace,
      // so the balance holds: `/a{2,3}/) {` yields just the last `{`. In `{2 => 1` a space follows
      // the digit, so the brace counts.
      std::size_t j = i + 1;
      while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
      if (j < line.size() && (line[j] == '}' || line[j] == ',')) {
        const std::size_t close = line.find('}', j);
        i = close == std::string_view::npos ? line.size() : close + 1;
      } else {
        out.push_back('{');
        ++i;
      }
    } else {
      if (c == '{' || c == '}') out.push_back(c);
      ++i;
    }
  }
  return out;
}


std::optional<IndentEdit> on_type_edit(std::string_view text, std::uint32_t line, char32_t trigger,
                                       const IndentOptions& options) {
  const auto lines = split_lines(text);
  if (line >= lines.size()) return std::nullopt;
  if (trigger != '\n' && trigger != '\r' && trigger != '}') return std::nullopt;
  if (inside_heredoc_or_pod(lines, line)) return std::nullopt;
  const std::string unit = options.insert_spaces ? std::string(options.tab_size, ' ') : std::string("\t");
  const std::string_view current = leading_white(lines[line]);
  std::string wanted;
  if (trigger == '}') {
    // The typed brace is the 1. Lines above are read upwards and each from right to left; `}` adds
    // a level and `{` removes one until a `{` is met at 1. With `sub f {`, `if (1) {`, `}` above,
    // the depth goes 2, 1, and `sub f {` matches.
    int depth = 1;
    std::optional<std::string_view> match;
    for (std::size_t k = line; k-- > 0 && !match;) {
      if (lines[k].empty()) continue;
      const std::string b = braces_of(lines[k]);
      for (std::size_t j = b.size(); j-- > 0;) {
        if (b[j] == '}') ++depth;
        else if (depth == 1) {
          match = leading_white(lines[k]);
          break;
        } else {
          --depth;
        }
      }
    }
    if (match) wanted = std::string(*match);
    else {
      // With no opening brace found the line moves out by one level: one tab, or at most
      // `tab_size` spaces. Six spaces with a size of 4 leave two.
      wanted = std::string(current);
      if (!wanted.empty() && wanted.back() == '\t') wanted.pop_back();
      else
        for (std::uint32_t n = 0; n < options.tab_size && !wanted.empty() && wanted.back() == ' '; ++n) wanted.pop_back();
    }
  } else {
    if (line == 0) return std::nullopt;
    const std::string_view above = lines[line - 1];
    wanted = std::string(leading_white(above));
    // Only the last non-white character counts, so a brace followed by a comment adds no level.
    if (base::trim_end(above, base::unicode_white_space).ends_with("{")) wanted += unit;
  }
  if (wanted == current) return std::nullopt;
  // The column is in UTF-16 units, not bytes: a no-break space in the indent is two bytes but one
  // unit.
  return IndentEdit{line, static_cast<std::uint32_t>(base::utf16_length(current)), std::move(wanted)};
}

} // namespace on_type_scan

std::optional<IndentEdit> on_type_edit(std::string_view text, std::uint32_t line, char32_t trigger,
                                       const IndentOptions& options) {
  return on_type_scan::on_type_edit(text, line, trigger, options);
}

} // namespace vandrel::ide::editing
