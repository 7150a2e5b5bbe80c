// --check-project [DIR]: walks a directory tree, parses every .pm, .pl and .t
// file and prints a parsability report with a pass mark of 80 %.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::app {

struct ProjectCheckResults {
  std::vector<std::pair<std::string, std::vector<std::string>>> file_errors;
  std::map<std::string, std::size_t> categories;
  std::size_t files_scanned = 0;
  std::size_t clean_files = 0;
};

// Counts one error message under its category.
void record_category(std::string_view message, ProjectCheckResults& results);
// True for a file name whose last extension is exactly "pm", "pl" or "t".
bool is_project_perl_file(std::string_view file_name);

// Writes the report; returns the exit status.
int run_check_project(const std::string& directory, std::ostream& out, std::ostream& err);

} // namespace vandrel::app
