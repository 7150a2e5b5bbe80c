// Module statements under the cursor and the order of the first hover phase.
#include "ide/hover/module_at_cursor.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/hover/module_cards.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/hover/token_hover.hpp"
#include "perl/modules/import_head.hpp"
#include "perl/modules/module_token.hpp"

namespace vandrel::ide::hover {

namespace {

namespace k = parser::kinds;

// Both ends count, so an offset equal to location.end still holds. Where one node ends at the
// offset the next one starts at, both hold it, and the caller's search order decides.
bool module_cursor_holds(const parser::Node& node, std::size_t offset) {
  return node.location.start <= offset && offset <= node.location.end;
}

// Null means the node has no statement list of its own. Package and PhaseBlock land there too, and
// callers enter them through their block instead.
const std::vector<parser::Node>* module_cursor_statements(const parser::Node& node) {
  if (const auto* p = node.kind.get_if<k::Program>()) return &p->statements;
  if (const auto* b = node.kind.get_if<k::Block>()) return &b->statements;
  return nullptr;
}

bool module_cursor_is_with(std::string_view name) { return name == "with" || name == "extends"; }

// Depth-first search that never tests the spans of statements: it tries them in order and relies
// on role_name_at_offset to match the offset against each string. The first name found wins.
std::optional<std::string> module_cursor_with_in(const parser::Node& node, std::size_t offset, int depth) {
  // Bounds the recursion, so a very deeply nested tree yields no name instead of exhausting the
  // stack.
  if (depth > 256) return std::nullopt;
  if (const auto* pkg = node.kind.get_if<k::Package>())
    return pkg->block ? module_cursor_with_in(*pkg->block, offset, depth + 1) : std::nullopt;
  if (const auto* phase = node.kind.get_if<k::PhaseBlock>())
    return phase->block ? module_cursor_with_in(*phase->block, offset, depth + 1) : std::nullopt;
  const auto* statements = module_cursor_statements(node);
  if (!statements) return std::nullopt;
  for (std::size_t i = 0; i < statements->size(); ++i) {
    const parser::Node& statement = (*statements)[i];
    if (const auto* es = statement.kind.get_if<k::ExpressionStatement>(); es && es->expression) {
      if (const auto* call = es->expression->kind.get_if<k::FunctionCall>(); call && module_cursor_is_with(call->name)) {
        for (const parser::Node& arg : call->args)
          if (auto name = role_name_at_offset(arg, offset)) return name;
      }
      // Here the keyword stands alone as a bare identifier and its argument is the next expression
      // statement, so that sibling is searched. The bound on i + 1 covers a keyword that is the
      // last statement.
      if (const auto* id = es->expression->kind.get_if<k::Identifier>();
          id && module_cursor_is_with(id->name) && i + 1 < statements->size()) {
        const auto* next = (*statements)[i + 1].kind.get_if<k::ExpressionStatement>();
        if (next && next->expression)
          if (auto name = role_name_at_offset(*next->expression, offset)) return name;
      }
    }
    // Node kinds other than Program, Block, Package and PhaseBlock return nothing at once, so
    // subroutine bodies and the like are not entered.
    if (auto name = module_cursor_with_in(statement, offset, depth + 1)) return name;
  }
  return std::nullopt;
}

// The statement's tree keeps a version after the name (`use List::Util 1.29`)
// with it; the module is the name alone. `use v5.10;` and `use 5.010;` name
// a Perl version, no module.
std::optional<std::string> module_cursor_use_name(std::string_view module) {
  // Without a blank find_first_of gives npos and the whole text is kept; "List::Util 1.29" becomes
  // "List::Util".
  module = module.substr(0, module.find_first_of(" \t\r\n"));
  if (module.empty()) return std::nullopt;
  const std::string_view digits = module[0] == 'v' ? module.substr(1) : module;
  // A digit must come first and only digits, dots and underscores may follow. "v5.10" is tested as
  // "5.10" and is a version; "vars" is tested as "ars" and stays a module.
  const bool version = !digits.empty() && digits[0] >= '0' && digits[0] <= '9' &&
                       digits.find_first_not_of("0123456789._") == std::string_view::npos;
  if (version) return std::nullopt;
  return std::string(module);
}

} // namespace

// Descends one child per level while the node holds the offset, and gives nothing once no suitable
// child is left.
std::optional<std::string> find_use_module_at_offset(const parser::Node& root, std::size_t offset) {
  const parser::Node* node = &root;
  while (node && module_cursor_holds(*node, offset)) {
    if (const auto* use = node->kind.get_if<k::Use>()) return module_cursor_use_name(use->module);
    const parser::Node* next = nullptr;
    if (const auto* statements = module_cursor_statements(*node)) {
      // The first holder wins, so on a shared boundary the earlier statement is taken. Kinds not
      // listed are passed over, which keeps the walk out of subroutines.
      for (const parser::Node& s : *statements)
        if (module_cursor_holds(s, offset) &&
            (s.kind.is<k::Use>() || s.kind.is<k::Package>() || s.kind.is<k::PhaseBlock>() || s.kind.is<k::Block>())) {
          next = &s;
          break;
        }
    } else if (const auto* pkg = node->kind.get_if<k::Package>()) {
      // A package without a block leaves next null, which ends the walk.
      next = pkg->block.get();
    } else if (const auto* phase = node->kind.get_if<k::PhaseBlock>()) {
      next = phase->block.get();
    }
    node = next;
  }
  return std::nullopt;
}

std::optional<std::string> find_require_module_at_offset(std::string_view text, std::size_t offset) {
  // Clamps an offset past the end and moves one inside a multibyte character back to its start, so
  // the slicing below stays in range.
  const std::size_t at = base::utf8_floor(text, std::min(offset, text.size()));
  // Searching from at - 1 keeps a cursor on a newline with the line that newline ends: in "a\nb"
  // offset 1 gives line "a". At 0 the subtraction would wrap, hence the test.
  const auto line_start = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t start = line_start == std::string_view::npos ? 0 : line_start + 1;
  auto end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(start, end - start);
  const auto head = perl::parse_module_import_head(line);
  if (!head || head->head_kind != perl::ImportHeadKind::Require || head->quoted) return std::nullopt;
  const std::size_t column = at - start;
  // The head's positions are relative to the line, so the cursor is compared as a column. Both
  // ends of the name count.
  if (column < head->start || column > head->end) return std::nullopt;
  // The name must be exactly one module token: if none starts there, or it ends elsewhere than the
  // head does, nothing is returned.
  const auto token = perl::parse_module_token(line, head->start);
  if (!token || token->end != head->end) return std::nullopt;
  std::string name;
  for (char c : head->module) {
    if (c == '\'') name += "::";
    else name += c;
  }
  return name;
}

// Strings are matched by their own span. A list is searched element by element, nested lists
// included, without testing the list's span; other node kinds give nothing.
std::optional<std::string> role_name_at_offset(const parser::Node& node, std::size_t offset) {
  if (const auto* s = node.kind.get_if<k::String>()) {
    if (!module_cursor_holds(node, offset)) return std::nullopt;
    // The value may still carry its quotes, so blanks, then single quotes, then double quotes are
    // stripped, and blanks once more for those that stood inside the quotes.
    std::string_view value = base::trim(s->value, base::unicode_white_space);
    while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
    while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    value = base::trim(value, base::unicode_white_space);
    // An empty string names no module; within a list the search then goes on to the next element.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  if (const auto* list = node.kind.get_if<k::ArrayLiteral>()) {
    for (const parser::Node& element : list->elements)
      if (auto name = role_name_at_offset(element, offset)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> find_with_module_at_offset(const parser::Node& root, std::size_t offset) {
  return module_cursor_with_in(root, offset, 0);
}

// With the tree or the analysis missing, only the token hover is tried, even on a module
// statement.
HoverOutcome choose_hover(const parser::Node* tree, std::string_view text, std::size_t offset,
                          const HoverAnalysis* analysis, std::string_view uri) {
  if (!tree || !analysis) return extract_token_hover(text, offset, uri);
  if (auto module = find_use_module_at_offset(*tree, offset)) {
    if (auto card = build_pragma_hover(*module)) return HoverCard{std::move(*card)};
    return ModuleRequest{std::move(*module), offset};
  }
  if (auto module = find_require_module_at_offset(text, offset)) return ModuleRequest{std::move(*module), offset};
  if (auto module = find_with_module_at_offset(*tree, offset)) return ModuleRequest{std::move(*module), offset};
  return extract_symbol_hover(*tree, text, offset, *analysis, uri);
}

// Unlike the overload above, a null analysis does not fall back to the token hover. Module
// statements and quiet text are settled first, so the callback runs at most once, and only for the
// symbol hover.
HoverOutcome choose_hover(const parser::Node* tree, std::string_view text, std::size_t offset,
                          const std::function<std::shared_ptr<const HoverAnalysis>()>& analysis,
                          std::string_view uri) {
  if (!tree) return extract_token_hover(text, offset, uri);
  if (auto module = find_use_module_at_offset(*tree, offset)) {
    if (auto card = build_pragma_hover(*module)) return HoverCard{std::move(*card)};
    return ModuleRequest{std::move(*module), offset};
  }
  if (auto module = find_require_module_at_offset(text, offset)) return ModuleRequest{std::move(*module), offset};
  if (auto module = find_with_module_at_offset(*tree, offset)) return ModuleRequest{std::move(*module), offset};
  // A word in a comment between statements waits for no analysis.
  if (auto quiet = quiet_text_hover(*tree, text, offset, uri)) return std::move(*quiet);
  // An empty function is tested because calling it would throw. The shared pointer keeps the
  // analysis alive until the symbol hover returns.
  const auto model = analysis ? analysis() : nullptr;
  if (!model) return HoverNothing{};
  return extract_symbol_hover(*tree, text, offset, *model, uri);
}

} // namespace vandrel::ide::hover
