// A temporary directory tree for file-system tests, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace vandrel::workspace::testing {

class TempTree {
public:
  TempTree() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("vandrel-ws-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  std::filesystem::path write(std::string_view rel, std::string_view content = "1;\n") const {
    const auto p = root_ / std::filesystem::path(std::string(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
  }

private:
  std::filesystem::path root_;
};

} // namespace vandrel::workspace::testing
