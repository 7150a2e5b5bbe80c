// The Perl library the corpus tests walk. The build finds its folders and
// passes them as a colon-separated list (VANDREL_PERL_CORPUS); a folder may
// hold version folders (5.36, ...) of its own.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel::test {

inline std::vector<std::filesystem::path> perl_library_roots(std::string_view list) {
  std::vector<std::filesystem::path> roots;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    roots.emplace_back(std::string(list.substr(0, colon)));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return roots;
}

// Every .pm, .pl and .t file below the folders.
inline std::vector<std::filesystem::path> perl_library_files(std::string_view list) {
  std::vector<std::filesystem::path> files;
  for (const auto& dir : perl_library_roots(list)) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const auto ext = it->path().extension();
      if (it->is_regular_file(ec) && (ext == ".pm" || ext == ".pl" || ext == ".t")) files.push_back(it->path());
    }
  }
  return files;
}

// The files of a whole-library walk: all of them, or every Nth (in path
// order) when VANDREL_PERL_CORPUS_STRIDE is N; a walk over a few named
// files thins its probes by the same stride. The ASan pass walks a spread
// that way (tests/CMakeLists.txt): the default pass walks every file, and
// the sanitized walks still meet real files of every kind, without each
// parsing the whole library again at a sanitizer's pace.
inline std::size_t perl_corpus_stride() {
  const char* env = std::getenv("VANDREL_PERL_CORPUS_STRIDE");
  const long stride = env ? std::strtol(env, nullptr, 10) : 1;
  return stride > 1 ? static_cast<std::size_t>(stride) : 1;
}

inline std::vector<std::filesystem::path> perl_library_walk(std::string_view list) {
  auto files = perl_library_files(list);
  const std::size_t stride = perl_corpus_stride();
  if (stride == 1) return files;
  std::sort(files.begin(), files.end());
  std::vector<std::filesystem::path> spread;
  for (std::size_t i = 0; i < files.size(); i += stride) spread.push_back(files[i]);
  return spread;
}

// The named modules (paths such as "Text/Wrap.pm") in each version folder
// of the folders that holds them, each file once: a version folder may be a
// link to another ("5.36" to "5.36.0").
inline std::vector<std::filesystem::path> perl_library_sample(std::string_view list,
                                                              std::initializer_list<const char*> names) {
  std::vector<std::filesystem::path> files;
  std::set<std::filesystem::path> seen;
  for (const auto& root : perl_library_roots(list)) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      for (const char* name : names) {
        const auto path = it->path() / name;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (seen.insert(std::filesystem::canonical(path, ec)).second) files.push_back(path);
      }
    }
  }
  return files;
}

} // namespace vandrel::test
