// Cards of declarations Perl's compile phases and object frameworks give a
// meaning (phase blocks, method modifiers, Moo/Moose attributes) and the
// tree and text helpers of the symbol card. Pure functions.
#pragma once

#include "parser/parse.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::hover {

// The phase name of the top-level (or package- or phase-nested) phase
// block whose keyword holds `offset`.
std::optional<std::string> find_phase_block_at_offset(const parser::Node& root, std::size_t offset);
std::optional<std::string> phase_block_card(std::string_view phase);

std::string method_modifier_hover(std::string_view modifier, std::string_view method, std::string_view documentation);

// `attributes` are key=value texts of a `has` declaration.
std::string format_moo_accessor_hover(std::string_view name, const std::vector<std::string>& attributes);
std::string moo_truthy(std::string_view value);
// The method an option of a `has` names: its value, or for a value of 1
// (predicate, clearer, builder) the name Moo derives from the attribute.
std::optional<std::string> moo_accessor_method_name(std::string_view name, const std::vector<std::string>& attributes,
                                                    std::string_view key);

// Decision points of a subtree (if/elsif/else, ternaries, when/default,
// postfix if/unless).
std::size_t count_branches(const parser::Node& node);

// The class of a top-level `tie VAR, 'Class'` of the variable.
std::optional<std::string> find_tied_class(const parser::Node& root, std::string_view sigil, std::string_view name);

// Backslash before # * - [ \ ] _ ` |.
std::string escape_markdown_text(std::string_view text);

} // namespace vandrel::ide::hover
