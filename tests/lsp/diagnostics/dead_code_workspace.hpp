// The workspace both dead-code end-to-end tests index: a module of `kSubs`
// subroutines and `kCallers` scripts; script i calls sub (i mod kSubs) when
// that number is odd, so exactly the even-numbered subroutines are called by
// nothing. The scripts keep the index busy long enough for a document opened
// at once to be answered before it settles.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace vandrel::test::dead_code {

inline constexpr int kSubs = 40;
inline constexpr int kCallers = 400;

inline std::string alpha_text() {
  std::string text = "package Alpha;\nuse strict;\nuse warnings;\n";
  for (int i = 0; i < kSubs; ++i) text += "sub s" + std::to_string(i) + " { " + std::to_string(i) + " }\n";
  return text + "1;\n";
}

// lib/Alpha.pm and the scripts that call half of its subroutines.
inline void write_workspace(vandrel::test_support::TempDir& dir) {
  dir.write("lib/Alpha.pm", alpha_text());
  for (int i = 0; i < kCallers; ++i) {
    std::string text = "use strict;\nuse warnings;\nuse lib 'lib';\nuse Alpha;\n";
    if ((i % kSubs) % 2 == 1) text += "Alpha::s" + std::to_string(i % kSubs) + "();\n";
    for (int j = 0; j < 20; ++j) text += "sub helper_" + std::to_string(j) + " { return $_[0] + " + std::to_string(j) + " }\n";
    dir.write("bin/c" + std::to_string(i) + ".pl", text);
  }
}

// The hints of lib/Alpha.pm once the whole workspace is indexed.
inline std::set<std::string> settled_hints() {
  std::set<std::string> out;
  for (int i = 0; i < kSubs; i += 2) out.insert("Unused subroutine: 's" + std::to_string(i) + "'");
  return out;
}

// The dead-subroutine messages of a diagnostics array.
inline std::set<std::string> dead_subs(const nlohmann::json& diagnostics) {
  std::set<std::string> out;
  for (const auto& d : diagnostics)
    if (d.value("code", nlohmann::json()) == "dead-code-subroutine") out.insert(d["message"].get<std::string>());
  return out;
}

}  // namespace vandrel::test::dead_code
