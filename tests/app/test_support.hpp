// Shared helpers of the front-end tests: fixture files and temporary trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

namespace vandrel::app::test {

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VANDREL_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using TempDir = vandrel::test_support::TempDir;

} // namespace vandrel::app::test
