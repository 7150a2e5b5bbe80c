// Five text-only policies named after well-known `perlcritic` policies,
// run when the external engine is chosen (they need no program): missing
// strict, missing warnings, bareword file handles, two-argument open,
// string eval. `BuiltInAnalyzer::analyze` returns their violations in
// policy order. Pure functions of the text.
#pragma once

#include "ide/critic/critic_types.hpp"

#include <string_view>
#include <vector>

namespace vandrel::ide::critic {

class BuiltInAnalyzer {
public:
  static std::vector<Violation> analyze(std::string_view text);
};

// The range of a one-line byte span: columns in characters.
CriticRange range_for_match(std::string_view text, std::size_t start, std::size_t end);

} // namespace vandrel::ide::critic
