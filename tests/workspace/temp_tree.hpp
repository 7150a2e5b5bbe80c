// A temporary directory tree for file-system tests, removed afterwards; its
// files are named by path.
#pragma once

#include "support/temp_dir.hpp"

#include <filesystem>
#include <string_view>

namespace vandrel::workspace::testing {

class TempTree : public vandrel::test_support::TempDir {
public:
  const std::filesystem::path& root() const { return path(); }
  std::filesystem::path write(std::string_view rel, std::string_view content = "1;\n") const {
    return TempDir::write(rel, content);
  }
};

} // namespace vandrel::workspace::testing
