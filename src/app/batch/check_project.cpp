// The project check mode. The walk follows symbolic links but enters each
// directory (by device and inode) once, so a link cycle cannot loop; each
// directory is read completely before its entries are visited, so one
// directory handle is open at a time.
#include "app/batch/check_project.hpp"

#include "app/batch/file_text.hpp"
#include "base/file_read.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "documents/parse_error_diagnostics.hpp"
#include "parser/parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace vandrel::app {
namespace {

// Walks a directory tree, parses the Perl files it meets and turns the tallies into a printed
// report and an exit status. run_check_project checks the root, then lends one ProjectCheckResults
// to a Walker, which fills it during the recursion; record_category sorts message texts into
// category counts along the way. The report is written only after the walk has ended, because the
// percentage and the category ranking need the final totals.
std::string_view category_of(std::string_view message) {
  auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
  // The tests run in order and the first match wins, so a message holding both "Unexpected end of
  // input" and "expected ... found" counts as Unexpected EOF. Matching is case-sensitive, hence
  // the two spellings of recursion below.
  if (has("Unexpected end of input")) return "Unexpected EOF";
  if (has("expected") && has("found")) return "Unexpected token";
  if (has("Invalid syntax")) return "Syntax error";
  if (has("Lexer error")) return "Lexer error";
  if (has("recursion") || has("Recursion")) return "Recursion limit";
  if (has("read error")) return "IO error";
  return "Other";
}

// The names compared here must match the results of category_of letter for letter. A category
// without a branch, such as "Other", gets an empty view, which run_check_project takes as no
// advice.
std::string_view step_for(std::string_view category) {
  if (category == "IO error") return "Check file permissions and symbolic links, then rerun with readable paths.";
  if (category == "Lexer error") return "Look for invalid bytes, malformed UTF-8, or unterminated strings/regex literals.";
  if (category == "Syntax error") return "Review recently edited lines for malformed declarations or expressions.";
  if (category == "Unexpected EOF") return "Check for unclosed blocks, quotes, or heredocs near the end of each failing file.";
  if (category == "Recursion limit") {
    return "Minimize deeply nested constructs and isolate the smallest snippet that reproduces the issue.";
  }
  if (category == "Unexpected token") {
    return "Run `perl -c <file>` to compare parser output and inspect the token shown in the error.";
  }
  return {};
}

class Walker {
 public:
  explicit Walker(ProjectCheckResults& results) : results_(results) {}

  void walk(const std::string& dir) {
    struct stat st {};
    // A directory that can no longer be examined is passed over silently and leaves no trace in
    // the counts.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!visited_.insert({st.st_dev, st.st_ino}).second) return; // seen already: a link cycle or a second link
    for (const std::string& name : base::directory_entry_names(dir)) {
      const std::string path = base::join_path(dir, name);
      struct stat entry {};
      if (::stat(path.c_str(), &entry) != 0) continue; // dangling link or vanished entry
      if (S_ISDIR(entry.st_mode)) {
        walk(path);
      } else if (S_ISREG(entry.st_mode) && is_project_perl_file(name)) {
        check_file(path);
      }
    }
  }

 private:
  void check_file(const std::string& path) {
    ++results_.files_scanned;
    // Only the label is converted for printing; the file is opened by its raw path, so a name with
    // invalid UTF-8 bytes can still be read.
    const std::string label = base::lossy_utf8(path);
    auto text = read_utf8_file(path);
    if (!text) {
      std::string message = "read error: " + text.error();
      // Recorded before the message is moved into file_errors. The prefix "read error" is what
      // category_of looks for, and the file stays in files_scanned, so an unreadable file lowers
      // the clean share.
      record_category(message, results_);
      results_.file_errors.emplace_back(label, std::vector<std::string>{std::move(message)});
      return;
    }
    const parser::ParseOutcome output = parser::parse(text.value());
    std::vector<std::string> messages;
    for (const auto& error : output.errors) {
      // Judged as --check judges a file: warnings (such as a regex's
      // backtracking risk) fail neither mode.
      if (documents::classify_parse_error(error).severity != 1) continue;
      messages.push_back(error.display());
      // Categories count messages, not files: a file with three errors adds three here but weighs
      // as one file in the share.
      record_category(messages.back(), results_);
    }
    // Each scanned file ends either in clean_files or as one file_errors entry, so the two
    // together equal files_scanned.
    if (messages.empty()) {
      ++results_.clean_files;
    } else {
      results_.file_errors.emplace_back(label, std::move(messages));
    }
  }

  ProjectCheckResults& results_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

} // namespace

void record_category(std::string_view message, ProjectCheckResults& results) {
  ++results.categories[std::string(category_of(message))];
}

bool is_project_perl_file(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot alone marks a hidden file, not an extension: ".pl" is refused, "a.b.pl" is
  // accepted and "Foo.PM" fails the case-sensitive test below.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  return ext == "pm" || ext == "pl" || ext == "t";
}

int run_check_project(const std::string& directory, std::ostream& out, std::ostream& err) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      err << directory << ": directory not found\n";
    } else {
      err << directory << ": cannot access directory: " << std::strerror(errno) << '\n';
    }
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    err << directory << ": not a directory\n";
    return 1;
  }

  ProjectCheckResults results;
  Walker(results).walk(directory);

  out << "Perl Project Parsability Report\n"
      << "===============================\n\n"
      << "Directory: " << directory << '\n'
      << "Files scanned: " << results.files_scanned << '\n';
  if (results.files_scanned == 0) {
    out << "\nNo Perl files (.pm, .pl, .t) found.\n";
    out.flush();
    return 0;
  }
  // The early return above keeps the divisor from being zero.
  const double share =
      static_cast<double>(results.clean_files) / static_cast<double>(results.files_scanned) * 100.0;
  out << fmt::format("Clean parses: {}/{} ({:.1f}%)\n\n", results.clean_files, results.files_scanned, share);

  if (!results.file_errors.empty()) {
    out << "Parse errors:\n";
    for (const auto& [path, messages] : results.file_errors) {
      for (const auto& message : messages) out << "  " << path << ": " << message << '\n';
    }
    out << '\n';
  }
  if (!results.categories.empty()) {
    // Highest count first; equal counts in name order, so reports are stable.
    std::vector<std::pair<std::string, std::size_t>> sorted(results.categories.begin(), results.categories.end());
    // The map hands over its entries in name order and the stable sort keeps that order among
    // ties: Lexer error 2, Other 5, Syntax error 2 becomes Other, Lexer error, Syntax error.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    out << "Top issue categories:\n";
    for (const auto& [name, count] : sorted) out << "  " << name << ": " << count << '\n';
    std::vector<std::pair<std::string, std::string_view>> steps;
    for (const auto& [name, count] : sorted) {
      // The limit counts advice lines, not categories, so a leading "Other" uses up none of the
      // three places.
      if (steps.size() == 3) break;
      if (auto step = step_for(name); !step.empty()) steps.emplace_back(name, step);
    }
    if (!steps.empty()) {
      out << "\nSuggested next steps:\n";
      for (const auto& [name, step] : steps) out << "  " << name << ": " << step << '\n';
    }
    out << '\n';
  }
  // The unrounded share is compared: 4 of 5 files passes, 1999 of 2500 (79.96) fails.
  if (share >= 80.0) {
    out << fmt::format("Assessment: PASS ({:.1f}% parsable)\n", share);
    out.flush();
    return 0;
  }
  out << fmt::format("Assessment: FAIL ({:.1f}% parsable, threshold 80%)\n", share);
  out.flush();
  return 1;
}

} // namespace vandrel::app
