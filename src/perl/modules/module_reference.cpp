// Module reference under the cursor for go-to-definition on import lines.
#include "perl/modules/module_reference.hpp"

#include "parser/support/text_utils.hpp"
#include "perl/modules/module_text.hpp"
#include "perl/modules/module_token.hpp"
#include "base/text.hpp"

namespace vandrel::perl {
namespace mt = module_text;

namespace {

// `use parent` / `use base`: the class name in the list whose range holds
// the cursor. Flags (`-norequire`), `qw` and lower-case words are no classes.
std::optional<std::string> parent_or_base_class_at(std::string_view line, std::size_t cursor) {
  std::string_view rest = base::trim_start(line, base::unicode_white_space);
  if (!rest.starts_with("use") || !mt::starts_with_ws(rest.substr(3))) return std::nullopt;
  rest = base::trim_start(rest.substr(3), base::unicode_white_space);
  std::size_t word = 0;
  if (rest.starts_with("parent")) {
    word = 6;
  } else if (rest.starts_with("base")) {
    word = 4;
  } else {
    return std::nullopt;
  }
  if (!mt::starts_with_ws(rest.substr(word))) return std::nullopt;
  // `rest` has only been cut at the front, so the size difference is its offset in `line`. For
  // `use parent qw(Foo)` that is 18 - 14 + 6 = 10, just past `parent`.
  const std::size_t list_start = line.size() - rest.size() + word;

  std::size_t i = list_start;
  while (i < line.size()) {
    if (!mt::is_ident_start(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool qualified = false;
    while (true) {
      while (i < line.size() && mt::is_ident_char(line[i])) ++i;
      // A `::` joins the name only when another identifier follows, so `Foo::Bar::` ends after
      // `Bar`.
      if (i + 2 < line.size() && line[i] == ':' && line[i + 1] == ':' && mt::is_ident_start(line[i + 2])) {
        i += 2;
        qualified = true;
        continue;
      }
      break;
    }
    // A qualified name counts whatever its case, so `foo::bar` is a class while a lone `foo` is
    // not.
    const bool is_class = qualified || (line[start] >= 'A' && line[start] <= 'Z');
    if (is_class && start <= cursor && cursor <= i) return std::string(line.substr(start, i - start));
  }
  return std::nullopt;
}

} // namespace

std::optional<ModuleReferenceHit> find_in_line_for_keyword(std::string_view line, std::size_t line_offset,
                                                           std::size_t cursor, std::string_view keyword) {
  if (keyword.empty()) return std::nullopt;
  for (auto at = line.find(keyword); at != std::string_view::npos; at = line.find(keyword, at + 1)) {
    // Skips a keyword that ends a longer word, such as the `use` in `reuse`.
    if (at > 0 && mt::is_ident_char(line[at - 1])) continue;
    std::size_t i = at + keyword.size();
    if (i >= line.size() || !mt::is_ascii_ws(line[i])) continue;
    while (i < line.size() && mt::is_ascii_ws(line[i])) ++i;
    if (i >= line.size()) continue;
    const auto token = parse_module_token(line, i);
    // A token away from the cursor does not end the search, since a later statement on the same
    // line may hold it: in `use Foo; use Bar;` a cursor on `Bar` is found on the second pass.
    if (token && token->start <= cursor && cursor <= token->end) {
      return ModuleReferenceHit{std::string(line.substr(token->start, token->len())), line_offset + token->start,
                                line_offset + token->end};
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_module_reference_extended(std::string_view text, std::size_t offset) {
  // An offset equal to the text size is valid: the cursor then stands after the last byte.
  if (text.empty() || offset > text.size()) return std::nullopt;
  const auto [line_start, line_end] = parser::line_bounds_at(text, offset);
  const std::string_view line = text.substr(line_start, line_end - line_start);
  // The offsets are unsigned, so the test keeps the subtraction from wrapping round.
  const std::size_t cursor = offset >= line_start ? offset - line_start : 0;
  for (std::string_view keyword : {std::string_view("use"), std::string_view("require")}) {
    if (auto hit = find_in_line_for_keyword(line, line_start, cursor, keyword)) {
      return base::replace_all(hit->name, "'", "::");
    }
  }
  // The keyword search looks only at the token right after the keyword, so the classes listed
  // after `parent` or `base` are left to this step.
  return parent_or_base_class_at(line, cursor);
}

} // namespace vandrel::perl
