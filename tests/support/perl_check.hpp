// What `perl -c` says of a file, or of a text written to a temporary file:
// true when perl compiles it. Perl runs from / with its own @INC, without a
// terminal, and is stopped after 20 s (a hang is a failure).
// And what a probe script prints, for tests whose expectations perl decides.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The standard output of `perl SCRIPT ARGS...` (stderr dropped), or nullopt
// when perl fails or prints nothing: a machine without a working perl.
inline std::optional<std::string> perl_script_output(const std::string& script,
                                                     const std::vector<std::string>& args = {}) {
  static std::atomic<unsigned> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("vandrel-perl-probe-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".pl");
  {
    std::ofstream out(path, std::ios::binary);
    out << script;
  }
  std::string command = "perl '" + path.string() + "'";
  for (const auto& a : args) command += " " + a;
  command += " 2>/dev/null </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  int status = -1;
  if (pipe) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    status = ::pclose(pipe);
  }
  std::filesystem::remove(path);
  if (status != 0 || output.empty()) return std::nullopt;
  return output;
}

} // namespace vandrel::test
