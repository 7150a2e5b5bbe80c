// Replays a conversation file against the real binary. A conversation is a
// protocol case written as data: client messages and the server messages
// expected back. One directive per line:
//   # text                 comment (blank lines are ignored too)
//   env NAME=VALUE         set in the server's environment (before the first send)
//   arg WORD               a command-line argument for the server
//   send JSON              frame and write one message
//   raw TEXT               write bytes; escapes \r \n \t \\ \xHH
//   mark                   remember the byte count written so far
//   pad-to N [C]           write C (default space) until N bytes follow the mark
//   pause MS               let time pass (never used to assert anything)
//   expect JSON            the next message matches JSON as a pattern
//   expect-exact JSON      the next message equals JSON
//   expect-unordered       the next messages match the following lines (each
//     JSON ...             indented JSON pattern) in any order; ends at "end"
//   expect-one-of          the next message matches one of the following
//     JSON ...             patterns; ends at "end"
//   close                  close the server's input
//   exit N                 the server exits with status N
//   end-of-output          the server wrote nothing more before its output ended
// "${VERSION}" anywhere stands for the program's own version.
// A pattern matches when every member it names is present with a matching
// value (objects are open, arrays exact); "<any>" matches any value and
// "<absent>" requires the member to be missing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/test_paths.hpp"

namespace vandrel::test {

// Empty when `actual` matches; otherwise where and why it does not.
std::string json_mismatch(const nlohmann::json& pattern, const nlohmann::json& actual, const std::string& path = "$");

struct ReplayResult {
  bool ok = true;
  std::string failure; // "file:line: reason"
};

ReplayResult replay_conversation(const std::string& binary, const std::string& file);

} // namespace vandrel::test
