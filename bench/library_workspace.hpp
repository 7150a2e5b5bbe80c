// A temporary workspace holding copies of the first 1,000 .pm/.pl files of
// the Perl library that ships with perl, removed at the end. Shared by the
// indexing benchmarks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vandrel::bench {

// Copies, not links: discovery does not follow links.
class LibraryWorkspace {
public:
  explicit LibraryWorkspace(std::vector<std::string> dirs = {"/usr/share/perl/5.36", "/usr/lib/x86_64-linux-gnu/perl/5.36",
                                                             "/usr/lib/x86_64-linux-gnu/perl-base"}) {
    root_ = std::filesystem::temp_directory_path() / ("vandrel-bench-ws-" + std::to_string(std::random_device{}()));
    std::vector<std::filesystem::path> sources;
    for (const auto& dir : dirs) {
      std::error_code ec;
      for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if ((ext == ".pm" || ext == ".pl") && it->is_regular_file(ec)) sources.push_back(it->path());
      }
    }
    std::sort(sources.begin(), sources.end());
    for (std::size_t i = 0; i < sources.size() && files_ < 1000; ++i) {
      const auto target = root_ / ("f" + std::to_string(i)) / sources[i].filename();
      std::error_code ec;
      std::filesystem::create_directories(target.parent_path(), ec);
      if (std::filesystem::copy_file(sources[i], target, ec)) ++files_;
    }
  }
  ~LibraryWorkspace() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::size_t files() const { return files_; }

private:
  std::filesystem::path root_;
  std::size_t files_ = 0;
};

} // namespace vandrel::bench
