// The description of the cursor, built once per request by the engine entry
// and lent read-only to the dispatch and every source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vandrel::ide::completion {

struct CompletionContext {
  std::string current_package = "main";
  // The text being completed: the word before the cursor, or a method
  // receiver followed by "->" (also when only its "-" was typed).
  std::string prefix{};
  std::size_t position = 0;     // the cursor, a byte offset
  std::size_t prefix_start = 0; // items replace [prefix_start, position)
  std::size_t scope_id = 0;     // innermost symbol-table scope at the cursor
  // The byte before the cursor when it is ASCII; computed from the text.
  std::optional<char> trigger_character{};
  bool in_string = false;
  bool in_regex = false;
  bool in_comment = false;     // a "#" between the line start and the cursor
  bool in_module_name = false; // the module name of a `use`/`require` line is being typed
};

} // namespace vandrel::ide::completion
