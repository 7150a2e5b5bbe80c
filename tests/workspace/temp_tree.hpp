// A temporary directory tree for file-system tests, removed afterwards; its
// files are named by path.
#pragma once

#include "support/temp_dir.hpp"

#include <filesystem>

namespace vandrel::workspace::testing {

class TempTree : public vandrel::test_support::TempDir {
public:
  const std::filesystem::path& root() const { return path(); }
};

} // namespace vandrel::workspace::testing
