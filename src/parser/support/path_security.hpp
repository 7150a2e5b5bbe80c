// Confinement of paths to a workspace root: canonicalises, follows symbolic
// links and refuses anything that lands outside the root. Reads the file
// system; the answer is a snapshot.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vandrel::parser {

struct WorkspacePathError {
  enum class Kind : std::uint8_t {
    TraversalAttempt,
    OutsideWorkspace,
    SymlinkOutsideWorkspace,
    InvalidCharacters,
  };
  Kind kind;
  std::string message; // empty for InvalidCharacters

  // The user-facing text.
  std::string display() const;
};

base::Result<std::filesystem::path, WorkspacePathError> validate_workspace_path(
    const std::filesystem::path& path, const std::filesystem::path& workspace_root);

} // namespace vandrel::parser
