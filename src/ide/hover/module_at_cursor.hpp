// The module a `use`, `require`, `with` or `extends` statement at the cursor
// names, and the first phase of a hover: the card chosen for a position
// before any file outside the document is read.
#pragma once

#include "ide/hover/hover_outcome.hpp"
#include "parser/parse.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::hover {

struct HoverAnalysis;

// A `use` whose span holds the offset, at the top level or in package and
// phase blocks (not inside subroutines).
std::optional<std::string> find_use_module_at_offset(const parser::Node& root, std::size_t offset);
// `require Module` at the start of the cursor's line, the cursor on the name;
// the old "'" separator read as "::".
std::optional<std::string> find_require_module_at_offset(std::string_view text, std::size_t offset);
// The quoted role or parent of `with` / `extends` under the cursor.
std::optional<std::string> find_with_module_at_offset(const parser::Node& root, std::size_t offset);
std::optional<std::string> role_name_at_offset(const parser::Node& node, std::size_t offset);

// Pragma card or module request for a module statement, else the symbol
// hover (with a tree and its analysis) or the token hover.
HoverOutcome choose_hover(const parser::Node* tree, std::string_view text, std::size_t offset,
                          const HoverAnalysis* analysis, std::string_view uri = {});
// The same, asking for the analysis only when the symbol hover needs it (a
// `use` line needs none); a null analysis (cancelled) gives nothing.
HoverOutcome choose_hover(const parser::Node* tree, std::string_view text, std::size_t offset,
                          const std::function<std::shared_ptr<const HoverAnalysis>()>& analysis,
                          std::string_view uri = {});

} // namespace vandrel::ide::hover
