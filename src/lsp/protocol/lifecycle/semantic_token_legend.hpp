// The semantic-token legend: token types and modifiers in wire order. The
// capabilities object advertises these lists and the token encoder indexes
// into them, so both must read them from here.
#pragma once

#include <array>
#include <string_view>

namespace vandrel::lsp::lifecycle {

inline constexpr std::array<std::string_view, 24> kSemanticTokenTypes = {
    "namespace", "type",     "class",    "interface", "enum",       "enumMember",          "typeParameter",
    "function",  "method",   "property", "macro",     "variable",   "parameter",           "keyword",
    "modifier",  "comment",  "string",   "number",    "regexp",     "operator",            "sql_string",
    "sql_heredoc_keyword",   "json_heredoc_key",      "label"};

inline constexpr std::array<std::string_view, 13> kSemanticTokenModifiers = {
    "declaration", "definition",    "readonly",       "static",        "deprecated",
    "abstract",    "async",         "modification",   "documentation", "defaultLibrary",
    "scalarVariable", "arrayVariable", "hashVariable"};

} // namespace vandrel::lsp::lifecycle
