// Runs one internal `Parser` entry on a short text and keeps what it left
// behind: the white-box tests of single entries share it.
#pragma once

#include "compact_render.hpp"
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser::testing {

using Entry = std::function<ParseResult<Node>(Parser&)>;

// What one entry made of a text.
struct EntryOutcome {
  std::optional<Node> node;
  std::string error;                 // display text of a returned failure
  std::vector<std::string> recorded; // display texts of recorded errors
  std::vector<std::size_t> recorded_at; // their locations
  std::size_t next_start = 0;        // start of the next token after the parse
  std::size_t last_end = 0;          // end of the last consumed token
  std::size_t depth = 0;
  std::string rest; // kind name of the next token after the parse
  std::string sexp() const { return node ? node->to_sexp() : "<error: " + error + ">"; }
  // The compact, call-like form of compact_render.hpp.
  std::string text() const { return node ? render(*node) : "<error: " + error + ">"; }
};

inline EntryOutcome run(std::string_view text, const Entry& entry, std::size_t depth = 0) {
  Parser p(text);
  p.recursion_depth_ = depth;
  auto result = entry(p);
  EntryOutcome out;
  if (result) out.node = std::move(result.value());
  else out.error = result.error().display();
  for (const auto& e : p.errors_) {
    out.recorded.push_back(e.display());
    out.recorded_at.push_back(e.location());
  }
  out.next_start = p.current_position();
  out.last_end = p.last_end_;
  out.depth = p.recursion_depth_;
  auto next = p.peek_kind();
  out.rest = next ? std::string(lexer::token_kind::display_name(*next)) : "none";
  return out;
}

struct Case {
  std::string_view text;
  std::string_view expected;
};

// Each text through `entry`, compared in the form `form` gives.
inline void expect_cases(const Entry& entry, const std::vector<Case>& cases,
                         std::string (EntryOutcome::*form)() const = &EntryOutcome::sexp) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ((run(c.text, entry).*form)(), c.expected);
  }
}

} // namespace vandrel::parser::testing
