// The pragma that a conditional `use if` / `no if` (or `unless`) statement
// names, found among its arguments without evaluating the condition.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel::perl {

struct ConditionalTarget {
  std::string name;              // normalised: `strict`, `warnings`, ... or a version
  std::vector<std::string> args; // the arguments after it

  friend bool operator==(const ConditionalTarget&, const ConditionalTarget&) = default;
};

// Scans the arguments (condition tokens, module, module arguments) for the
// first pragma name whose arguments fit it, or a version that ends the list.
// Fat commas kept by the parser (`strict => 'refs'`) are not arguments.
std::optional<ConditionalTarget> conditional_pragma_target(std::span<const std::string> args);

} // namespace vandrel::perl
