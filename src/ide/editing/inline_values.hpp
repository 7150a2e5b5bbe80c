// Inline values for a stopped debugger: the variables written in a stretch
// of the document, read from the lexer's tokens, so nothing inside strings,
// comments, POD or heredoc bodies counts; `$Foo::Bar` is one variable.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::editing {

struct InlineVariable {
  std::size_t start = 0; // byte offsets of the variable as written
  std::size_t end = 0;
  std::string name; // sigil included
  friend bool operator==(const InlineVariable&, const InlineVariable&) = default;
};

// The variables that start in [from, to), in text order, each occurrence once.
std::vector<InlineVariable> inline_variables(std::string_view text, std::size_t from, std::size_t to);

} // namespace vandrel::ide::editing
