// Test inputs read from disk: a whole file as bytes. Header-only, so every
// test binary can use it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vandrel::test {

// The file's bytes as they are; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

// Debian's Mojolicious, the real-world module set some tests read when it
// is installed.
inline const std::filesystem::path kSystemMojoDom = "/usr/share/perl5/Mojo/DOM.pm";

} // namespace vandrel::test
