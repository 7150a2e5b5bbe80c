// Directory walks for the fact packet. A directory is listed completely
// before its entries are visited, so one handle is open at a time.
#include "ide/kestro/collectors.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vandrel::ide::kestro {
namespace {

// The extension test of both collectors: the text after the last ".", where
// a name whose only dot leads has none.
bool kf_has_extension(const std::string& name, std::string_view ext) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == ext;
}

bool kf_read_utf8(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return base::is_valid_utf8(text);
}

class KfWalk {
 public:
  KfWalk(std::string_view ext, std::string prefix) : ext_(ext), prefix_(std::move(prefix)) {}

  // `rel` is the path below the walk's starting directory, "" at the start.
  void walk(const std::string& dir, const std::string& rel, std::vector<CollectedFile>& out) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!visited_.insert({st.st_dev, st.st_ino}).second) return; // a link cycle or a second way in
    for (const std::string& name : base::directory_entry_names(dir)) {
      const std::string path = base::join_path(dir, name);
      const std::string below = rel.empty() ? name : rel + "/" + name;
      struct stat entry {};
      if (::stat(path.c_str(), &entry) != 0) continue;
      if (S_ISDIR(entry.st_mode)) {
        walk(path, below, out);
        continue;
      }
      if (!S_ISREG(entry.st_mode) || !kf_has_extension(name, ext_)) continue;
      CollectedFile file;
      if (!kf_read_utf8(path, file.text)) continue;
      file.relative_path = prefix_ + base::lossy_utf8(below);
      file.display_path = base::lossy_utf8(path);
      out.push_back(std::move(file));
    }
  }

 private:
  std::string_view ext_;
  std::string prefix_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

void kf_sort_by_path(std::vector<CollectedFile>& files, std::size_t from) {
  std::stable_sort(files.begin() + static_cast<std::ptrdiff_t>(from), files.end(),
                   [](const CollectedFile& a, const CollectedFile& b) { return a.relative_path < b.relative_path; });
}

} // namespace

std::string join_root(const std::string& root, const std::string& name) { return base::join_path(root, name); }

void collect_pm_files_recursive(const std::string& dir, std::vector<CollectedFile>& list) {
  const std::size_t from = list.size();
  KfWalk("pm", "lib/").walk(dir, "", list);
  kf_sort_by_path(list, from);
}

std::vector<CollectedFile> collect_t_files(const std::string& dir) {
  std::vector<CollectedFile> list;
  KfWalk("t", "t/").walk(dir, "", list);
  kf_sort_by_path(list, 0);
  return list;
}

} // namespace vandrel::ide::kestro
