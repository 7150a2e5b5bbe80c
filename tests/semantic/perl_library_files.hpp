// The Perl library the semantic corpus tests walk: every .pm, .pl and .t file
// below the folders the build found (a colon-separated list).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel::semantic::testing {

inline std::vector<std::filesystem::path> perl_library_files() {
  std::vector<std::filesystem::path> files;
  std::string_view dirs = VANDREL_PERL_CORPUS;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::filesystem::path dir(std::string(dirs.substr(0, colon)));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const auto ext = it->path().extension();
      if (it->is_regular_file(ec) && (ext == ".pm" || ext == ".pl" || ext == ".t")) files.push_back(it->path());
    }
  }
  return files;
}

} // namespace vandrel::semantic::testing
