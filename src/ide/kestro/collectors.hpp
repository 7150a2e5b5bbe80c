// The file collectors of the fact packet: Perl modules under `lib` and test
// scripts under `t`, each with its path relative to the export root and its
// text. Links are followed, each directory (by device and inode) entered
// once, so a link cycle ends; files that cannot be read or are not UTF-8 are
// left out. Results are in byte order of the relative path, so one tree
// always gives one packet. Stateless.
#pragma once

#include <string>
#include <vector>

namespace vandrel::ide::kestro {

struct CollectedFile {
  std::string relative_path; // "lib/My/Parser.pm", "t/basic.t": from the export root, "/"-separated
  std::string display_path;  // the path as walked, invalid bytes replaced
  std::string text;
};

// Every ".pm" file below `dir`, which is the root joined with "lib"; the
// relative paths start with "lib/".
void collect_pm_files_recursive(const std::string& dir, std::vector<CollectedFile>& list);
// Every ".t" file below `dir`, which is the root joined with "t"; the
// relative paths start with "t/".
std::vector<CollectedFile> collect_t_files(const std::string& dir);

// The root joined with a directory name, as the collectors are called.
std::string join_root(const std::string& root, const std::string& name);

} // namespace vandrel::ide::kestro
