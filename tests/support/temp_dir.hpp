// A temporary directory for tests, removed with everything in it when the
// object goes. Header-only, so every test binary can use it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vandrel::test_support {

class TempDir {
 public:
  // A new directory named `prefix` plus six random characters under the
  // system's temporary directory.
  explicit TempDir(std::string_view prefix = "vandrel") {
    std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    const char* made = ::mkdtemp(templ.data());
    path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // A test may have taken the folder's own permissions away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / std::string(rel); }
  std::string str() const { return path_.string(); }
  std::string uri() const { return "file://" + path_.string(); }

  // Writes `text` to `rel`, making its folders; the file's path.
  std::filesystem::path write(std::string_view rel, std::string_view text = "1;\n") const {
    const auto p = path_ / std::string(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Writes `body` after a /bin/sh line and makes the file executable.
  std::filesystem::path script(std::string_view rel, std::string_view body) const {
    const auto p = write(rel, "#!/bin/sh\n" + std::string(body));
    ::chmod(p.c_str(), 0755);
    return p;
  }

 private:
  std::filesystem::path path_;
};

} // namespace vandrel::test_support
