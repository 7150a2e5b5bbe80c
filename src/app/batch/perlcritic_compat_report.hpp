// --perlcritic-compat-report PROFILE: classifies a perlcritic profile against
// the native critic and prints the Markdown report. Writes no file, runs no
// perlcritic.
#pragma once

#include <ostream>
#include <string>

namespace vandrel::app {

// Prints the report to `out` (nothing else); a profile that cannot be read
// gives one line on `err` and status 1. `profile` is printed as typed.
int run_perlcritic_compat_report(const std::string& profile, std::ostream& out, std::ostream& err);

} // namespace vandrel::app
