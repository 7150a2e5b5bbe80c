// Replays a conversation file against the real binary. A conversation is a
// protocol case written as data: workspace files, client messages and the
// server messages expected back. The format (directives, patterns, workspace
// files, substitutions, the initialize preamble) is described in
// tests/lsp/conversations/README.md.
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
  std::string skipped; // why the case did not run (a system file it needs is missing)
};

ReplayResult replay_conversation(const std::string& binary, const std::string& file);

} // namespace vandrel::test
