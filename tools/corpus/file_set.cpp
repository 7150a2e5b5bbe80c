// Collects the corpus files: recursive directory walks that follow links
// without looping, list files, and de-duplication by canonical path.
#include "corpus/file_set.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

namespace vandrel::corpus {
namespace fs = std::filesystem;
namespace {

// Turns path arguments into one ordered list of files, visiting each directory and file once. An
// argument goes to walk, add_file or read_list by what it names, and read_list passes its own
// lines on to walk or add_file. Every accepted path ends in add_file, which drops one whose
// identity is already in seen_files_. The two sets last for the whole Collector, so duplicates are
// caught across arguments, and failures become text in result.problems instead of stopping the
// collection.
class Collector {
public:
  FileSet result;

  void add_argument(const std::string& arg) {
    const fs::path p(arg);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec); // follows links
    if (ec || !fs::exists(st)) {
      problem(p, "cannot read: " + (ec ? ec.message() : std::string("no such file or directory")));
    } else if (fs::is_directory(st)) {
      walk(p);
    } else if (is_perl_file_name(p)) {
      // Tested before the regular-file case, since a Perl file is a regular file too and would
      // otherwise be read as a list of paths.
      add_file(p);
    } else if (fs::is_regular_file(st)) {
      read_list(p);
    } else {
      problem(p, "not a directory, Perl file or list file");
    }
  }

private:
  std::set<fs::path> seen_dirs_;
  std::set<fs::path> seen_files_;

  void problem(const fs::path& p, const std::string& why) { result.problems.push_back(p.string() + ": " + why); }

  // The canonical form identifies a file or directory however it was reached.
  static fs::path identity(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    // The fallback needs no existing file, so a path that cannot be resolved still gets a stable
    // key.
    return ec ? fs::absolute(p, ec).lexically_normal() : c;
  }

  void add_file(const fs::path& p) {
    // The first spelling to arrive is the one kept; the canonical form serves only as the key.
    if (seen_files_.insert(identity(p)).second) result.files.push_back(p);
  }

  void read_list(const fs::path& list) {
    std::ifstream in(list, std::ios::binary);
    if (!in) {
      problem(list, "cannot read list file");
      return;
    }
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line.empty()) continue;
      const fs::path p(line);
      std::error_code ec;
      const fs::file_status st = fs::status(p, ec);
      if (ec || !fs::exists(st)) {
        problem(p, "cannot read: " + (ec ? ec.message() : std::string("no such file or directory")) +
                       " (listed in " + list.string() + ")");
      } else if (fs::is_directory(st)) {
        walk(p);
      } else {
        add_file(p);
      }
    }
  }

  // Depth-first, entries of each directory in name order, so runs are reproducible.
  void walk(const fs::path& root) {
    // Marked before descending, so a link back to root returns here at once.
    if (!seen_dirs_.insert(identity(root)).second) return;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    if (ec) {
      // Entries gathered before the error are dropped with the directory.
      problem(root, "cannot read directory: " + ec.message());
      return;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& e : entries) {
      std::error_code sec;
      const fs::file_status st = fs::status(e, sec);
      if (sec) continue; // a dangling link: nothing to read
      if (fs::is_directory(st)) {
        if (!seen_dirs_.contains(identity(e))) walk(e);
      } else if (fs::is_regular_file(st) && is_perl_file_name(e)) {
        add_file(e);
      }
    }
  }
};

} // namespace

bool is_perl_file_name(const fs::path& p) {
  const auto ext = p.extension();
  return ext == ".pm" || ext == ".pl" || ext == ".t";
}

FileSet collect_perl_files(std::span<const std::string> args) {
  Collector c;
  for (const auto& a : args) c.add_argument(a);
  return std::move(c.result);
}

} // namespace vandrel::corpus
