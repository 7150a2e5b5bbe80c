// The semantic-token legend: token types and modifiers in wire order. The
// capabilities object advertises these lists and the token encoder
// (ide/tokens) indexes into them; both read the one pair of lists kept
// beside the encoder.
#pragma once

#include <array>
#include <string_view>

#include "ide/tokens/legend.hpp"

namespace vandrel::lsp::lifecycle {

inline constexpr const std::array<std::string_view, 24>& kSemanticTokenTypes = ide::tokens::kTokenTypeNames;
inline constexpr const std::array<std::string_view, 13>& kSemanticTokenModifiers = ide::tokens::kTokenModifierNames;

} // namespace vandrel::lsp::lifecycle
