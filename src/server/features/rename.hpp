// The records of the core's rename calls: prepareRename, rename, and the
// file-rename plan. Plain records; the protocol side writes them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/wire_location.hpp"
#include "ide/rename/rename_plan.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server {

struct PrepareRenameResult {
  std::string placeholder;
  base::WireRange range;
};

struct RenameQuery {
  PositionQuery at;
  std::string new_name;
};

struct RenameAnswer {
  ide::rename::RenameOutcome outcome;
  // The editor's version of each edited document that is open.
  std::map<std::string, std::int32_t> versions;
  // What the decision receipt says the editor is left with: "none" (edits),
  // "ambiguous_identity", "workspace_index" (wait for the index) or "no_edit".
  std::string fallback_state;
};

// One line edit of a file rename: line `line` of the file's current text
// replaced whole (`end_character` is its length in UTF-16 code units).
struct FileRenameLineEdit {
  std::uint32_t line = 0;
  std::uint32_t end_character = 0;
  std::string new_text;
};

struct FileRenamePlan {
  std::map<std::string, std::vector<FileRenameLineEdit>> changes; // by URI, in URI order
  // Open documents still naming an old module: each already shown to the
  // user as a warning when the plan was made.
  std::vector<std::string> warnings;
};

} // namespace vandrel::server

#include "ide/refactor/safe_delete_symbol.hpp"

namespace vandrel::server {

// What a safe delete of the sub at a position found: the token, the
// blockers (none: no facts could decide), and the delete proof with its
// range in protocol positions.
struct SafeDeleteReport {
  std::string uri;
  std::string symbol; // empty: no token at the position
  std::size_t offset = 0;
  std::optional<std::vector<ide::refactor::DeleteBlocker>> blockers;
  std::optional<ide::refactor::DeleteProof> proof;
  base::WireRange delete_range; // when the proof holds a range
  base::WirePosition delete_start;
};

} // namespace vandrel::server
