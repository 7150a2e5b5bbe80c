// Turns the corpus tool's arguments (directories, Perl files, list files) into
// the ordered, duplicate-free list of Perl files to process.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vandrel::corpus {

struct FileSet {
  std::vector<std::filesystem::path> files; // in argument order, directories sorted
  std::vector<std::string> problems;        // "PATH: reason", one per unreadable argument or entry
};

// True for the extensions the corpus takes from directories: .pm, .pl, .t.
bool is_perl_file_name(const std::filesystem::path& p);

// Each argument is a directory (walked recursively; symbolic links are followed
// but every directory and file is taken once, by canonical path, so link loops
// end), a Perl file (.pm, .pl, .t), or any other regular file, read as a list
// of paths, one per line (blank lines ignored). Entries of a list are walked
// when they are directories and taken as Perl files whatever their names.
FileSet collect_perl_files(std::span<const std::string> args);

} // namespace vandrel::corpus
