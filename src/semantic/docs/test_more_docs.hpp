// Test::More's functions, one table for every feature that names them:
// completion inserts the snippet under the short summary, hover shows the
// signature over the longer description. Pure lookups over static data.
#pragma once

#include <span>
#include <string_view>

namespace vandrel::semantic::docs {

struct TestMoreFunction {
  std::string_view name;
  std::string_view snippet;     // the call with placeholders
  std::string_view summary;     // one short line
  std::string_view signature;   // the call form
  std::string_view description; // a sentence, fuller than the summary
};

// The 23 functions, in the order completion offers them.
std::span<const TestMoreFunction> test_more_functions();

} // namespace vandrel::semantic::docs
