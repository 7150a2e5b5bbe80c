// --perltidy-compat-report PROFILE: classifies a perltidy profile against the
// native formatter and prints the Markdown report. Writes no file.
#pragma once

#include <ostream>
#include <string>

namespace vandrel::app {

// Prints the report to `out` (nothing else); a profile that cannot be read
// gives one line on `err` and status 1. `profile` is printed as typed.
int run_perltidy_compat_report(const std::string& profile, std::ostream& out, std::ostream& err);

} // namespace vandrel::app
