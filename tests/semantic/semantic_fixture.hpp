// Parsing a fixture once for the type, class-model and semantic-model tests.
#pragma once

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vandrel::semantic::testing {

struct Parsed {
  std::string code;
  parser::ParseOutcome outcome;
  const parser::Node& tree() const { return outcome.tree; }
};

inline Parsed parse_fixture(std::string_view code) {
  Parsed p{std::string(code), parser::parse(code)};
  EXPECT_TRUE(p.outcome.errors.empty()) << "fixture does not parse cleanly: " << code;
  return p;
}

// The first node of kind `T` in pre-order.
template <class T>
const parser::Node* find_first(const parser::Node& root) {
  std::vector<const parser::Node*> stack{&root};
  while (!stack.empty()) {
    const parser::Node* n = stack.back();
    stack.pop_back();
    if (n->kind.is<T>()) return n;
    const auto children = n->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

} // namespace vandrel::semantic::testing
