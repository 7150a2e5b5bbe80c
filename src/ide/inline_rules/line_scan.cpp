#include "ide/inline_rules/line_scan.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::inline_rules {

bool is_blank(std::string_view s) { return base::trim_start(s, base::unicode_white_space).empty(); }

std::vector<std::string_view> normalized_lines(std::string_view text) {
  return normalized_lines(text, std::string_view::npos);
}

std::vector<std::string_view> normalized_lines(std::string_view text, std::size_t last) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (out.size() <= last) {
    const std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.push_back(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string visible_text_since_line(const std::vector<std::string_view>& lines, std::size_t start_line,
                                    std::size_t cursor_line, std::string_view line_prefix) {
  std::string out;
  if (start_line < cursor_line) {
    for (std::size_t i = start_line; i < cursor_line && i < lines.size(); ++i) {
      if (i > start_line) out += '\n';
      out += lines[i];
    }
    out += '\n';
  }
  out += line_prefix;
  return out;
}

namespace {

// Walks `line` with the quote rules, calling `code(i)` for each byte outside
// quotes; stops at the first `#` outside quotes and returns its index (npos
// when there is none).
template <typename Fn> std::size_t walk_quotes(std::string_view line, Fn&& code) {
  base::QuoteState quotes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!quotes.outside(line[i])) continue;
    if (line[i] == '#') return i;
    code(i);
  }
  return std::string_view::npos;
}

std::optional<std::string> name_after_keyword(std::string_view line, std::string_view keyword) {
  const std::string_view t = base::trim_start(line, base::unicode_white_space);
  if (t.size() <= keyword.size() || t.substr(0, keyword.size()) != keyword) return std::nullopt;
  std::size_t i = keyword.size();
  std::size_t j = i;
  while (j < t.size() && is_module_char(t[j])) ++j;
  if (j == i) return std::nullopt;
  return std::string(t.substr(i, j - i));
}

} // namespace

std::string_view code_before_line_comment(std::string_view line) {
  if (line.find('#') == std::string_view::npos) return line;
  const std::size_t hash = walk_quotes(line, [](std::size_t) {});
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

BraceScan structural_brace_scan(std::string_view line) {
  BraceScan scan;
  bool braces = false;
  for (const char c : line)
    if (c == '{' || c == '}') {
      braces = true;
      break;
    }
  if (!braces) return scan;
  walk_quotes(line, [&](std::size_t i) {
    if (line[i] == '{') {
      ++scan.balance;
      scan.opened = true;
    } else if (line[i] == '}') {
      --scan.balance;
    }
  });
  return scan;
}

std::vector<std::size_t> structural_brace_offsets(std::string_view line) {
  std::vector<std::size_t> out;
  if (line.find_first_of("{}") == std::string_view::npos) return out;
  walk_quotes(line, [&](std::size_t i) {
    if (line[i] == '{' || line[i] == '}') out.push_back(i);
  });
  return out;
}

std::optional<std::string> parse_sub_name(std::string_view line) {
  const std::string_view t = base::trim_start(line, base::unicode_white_space);
  if (t.substr(0, 4) != "sub ") return std::nullopt;
  const std::string_view rest = base::trim_start(t.substr(4), base::unicode_white_space);
  std::size_t j = 0;
  while (j < rest.size() && is_ident_char(rest[j])) ++j;
  if (j == 0) return std::nullopt;
  return std::string(rest.substr(0, j));
}

std::optional<std::string> parse_package_name(std::string_view line) { return name_after_keyword(line, "package "); }
std::optional<std::string> parse_use_name(std::string_view line) { return name_after_keyword(line, "use "); }

std::vector<std::string> collect_variable_mentions(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '$' && c != '@' && c != '%') continue;
    if (i + 1 >= text.size() || !(is_ascii_alpha(text[i + 1]) || text[i + 1] == '_')) continue;
    std::size_t j = i + 2;
    while (j < text.size() && is_ident_char(text[j])) ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j - 1;
  }
  return out;
}

void PackageScopeScanner::advance(std::string_view line, const std::optional<std::string>& name) {
  if (name) {
    package = name;
    block_scoped = base::trim_start(line, base::unicode_white_space).substr(0, 8) == "package " && structural_brace_scan(line).opened;
    depth = 0;
    if (!block_scoped) return;
  } else if (!block_scoped) {
    return;
  }
  depth += structural_brace_scan(line).balance;
  if (depth > 0) return;
  package.reset();
  block_scoped = false;
}

std::string_view receiver_tail(std::string_view s) {
  std::size_t i = s.size();
  while (i > 0) {
    const char c = s[i - 1];
    if (is_ident_char(c) || c == '$' || c == '%' || c == ':' || c == '@') --i;
    else break;
  }
  return s.substr(i);
}

} // namespace vandrel::ide::inline_rules
