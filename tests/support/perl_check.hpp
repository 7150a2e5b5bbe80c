// What `perl -c` says of a file, or of a text written to a temporary file:
// true when perl compiles it. Perl runs from / with its own @INC, without a
// terminal, and is stopped after 20 s (a hang is a failure).
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vandrel::test {

inline bool perl_compiles_file(const std::filesystem::path& path) {
  const std::string command = "cd / && timeout 20 perl -c '" + path.string() + "' >/dev/null 2>&1 </dev/null";
  return std::system(command.c_str()) == 0;
}

inline bool perl_compiles_text(const std::string& text) {
  static std::atomic<unsigned> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("vandrel-perl-check-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".pl");
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  const bool compiles = perl_compiles_file(path);
  std::filesystem::remove(path);
  return compiles;
}

} // namespace vandrel::test
