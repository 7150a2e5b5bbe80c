// The Perl library that ships with perl, loaded once per benchmark process
// (invalid UTF-8 repaired as the server would), for throughput benchmarks.
#pragma once

#include "corpus/utf8_repair.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::bench {

struct PerlCorpus {
  std::vector<std::string> files;
  std::size_t bytes = 0;
};

inline constexpr const char* kPerlCorpusMissing =
    "Perl library not found under /usr/share/perl/5.36 or /usr/lib/x86_64-linux-gnu/perl*";

inline const PerlCorpus& perl_library() {
  static const PerlCorpus corpus = [] {
    namespace fs = std::filesystem;
    constexpr const char* kRoots[] = {
        "/usr/share/perl/5.36",
        "/usr/lib/x86_64-linux-gnu/perl/5.36",
        "/usr/lib/x86_64-linux-gnu/perl-base",
    };
    PerlCorpus c;
    for (const char* root : kRoots) {
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      std::vector<fs::path> paths;
      // Links below the roots are not followed: no loops, no duplicates.
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if ((ext == ".pm" || ext == ".pl") && it->is_regular_file(ec)) paths.push_back(it->path());
      }
      std::sort(paths.begin(), paths.end());
      for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        std::string text = std::move(buf).str();
        if (!vandrel::corpus::is_valid_utf8(text)) text = vandrel::corpus::repair_utf8(text);
        c.bytes += text.size();
        c.files.push_back(std::move(text));
      }
    }
    return c;
  }();
  return corpus;
}

} // namespace vandrel::bench
