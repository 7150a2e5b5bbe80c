// `vandrel-corpus diagnostics`: runs the diagnostics provider over files perl
// accepts, with a module resolver on perl's own @INC, and counts what it
// reports. Perl compiled every such file and found every module it loads, so
// any error-severity record, any undeclared variable or bareword, and any
// missing module is a false report.
#include "corpus/file_set.hpp"
#include "corpus/utf8_repair.hpp"
#include "corpus/watchdog.hpp"
#include "ide/diagnostics/provider.hpp"
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandrel::corpus {
namespace {

namespace fs = std::filesystem;
namespace dx = ide::diagnostics;

// Covers the provider call for one file, not reading or parsing. The usage text states the same 60
// s, so change both together.
constexpr std::chrono::seconds kDiagnosticsHangLimit{60};

constexpr std::string_view kDiagnosticsUsage =
    "usage: vandrel-corpus diagnostics [--show CODE]... PATH...\n"
    "\n"
    "Runs the diagnostics provider on every file (module resolver: perl's @INC)\n"
    "and prints \"PATH:LINE: CODE MESSAGE\" for every error-severity record and\n"
    "every PL103, PL109 and PL701 record (each is false on a file perl accepts),\n"
    "and for every record of a code named with --show; then \"CODE/SEVERITY=COUNT\"\n"
    "lines (severity error, warning, information or hint) and the summary line\n"
    "  files=N bytes=B diagnostics=D false_errors=F seconds=S mb_per_s=M\n"
    "Exit status: 1 when a false error was found, 2 on a usage error, 3 when a\n"
    "file hangs for 60 s.\n";

// Asks the perl on PATH for its module directories, in search order. References in @INC are hooks,
// not directories, and are filtered out. If perl cannot be run the list is empty, and then
// module_file below finds no module at all.
std::vector<std::string> perl_inc() {
  std::vector<std::string> dirs;
  FILE* pipe = ::popen("perl -e 'print qq($_\\n) for grep { !ref } @INC' 2>/dev/null", "r");
  if (!pipe) return dirs;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string dir(line);
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    // Keeping "." would let lookups find modules in whatever directory the tool was started from.
    if (!dir.empty() && dir != ".") dirs.push_back(dir);
  }
  ::pclose(pipe);
  return dirs;
}

std::size_t line_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// The switch has no default, so compilers can warn when an enumerator is added; the final return
// covers values outside the enum.
std::string_view severity_name(dx::DiagnosticSeverity severity) {
  switch (severity) {
  case dx::DiagnosticSeverity::Error: return "error";
  case dx::DiagnosticSeverity::Warning: return "warning";
  case dx::DiagnosticSeverity::Information: return "information";
  case dx::DiagnosticSeverity::Hint: return "hint";
  }
  return "unknown";
}

} // namespace

int run_diagnostics(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  std::set<std::string> show;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A trailing --show with no code after it falls through to the next branch and is a usage
    // error. A lone "-" counts as a path.
    if (args[i] == "--show" && i + 1 < args.size()) show.insert(args[++i]);
    else if (args[i].size() > 1 && args[i][0] == '-') {
      std::cerr << kDiagnosticsUsage;
      return 2;
    } else paths.push_back(args[i]);
  }
  if (paths.empty()) {
    std::cerr << kDiagnosticsUsage;
    return 2;
  }
  const std::vector<std::string> inc = perl_inc();
  // Misses are stored as nullopt too, so a module name is searched for on disk only once per run.
  std::unordered_map<std::string, std::optional<std::string>> found_cache;
  // Turns a module name into a relative path and returns the first match in @INC order. Both
  // Foo::Bar and the older Foo'Bar become Foo/Bar.pm.
  const auto module_file = [&](std::string_view module) -> std::optional<std::string> {
    const std::string key(module);
    if (auto it = found_cache.find(key); it != found_cache.end()) return it->second;
    std::string rel;
    for (std::size_t i = 0; i < module.size(); ++i) {
      if (module.compare(i, 2, "::") == 0) {
        rel += '/';
        ++i;
      } else if (module[i] == '\'') rel += '/';
      else rel += module[i];
    }
    rel += ".pm";
    std::optional<std::string> found;
    for (const auto& dir : inc) {
      std::error_code ec;
      const fs::path candidate = fs::path(dir) / rel;
      // The error_code overload makes an inaccessible directory count as "not here" instead of
      // throwing.
      if (fs::exists(candidate, ec)) {
        found = candidate.string();
        break;
      }
    }
    found_cache[key] = found;
    return found;
  };
  dx::ProviderOptions options;
  options.include_paths = inc;
  options.module_resolver = [&](std::string_view module, std::size_t) { return module_file(module).has_value(); };
  options.module_file = module_file;

  const FileSet set = collect_perl_files(paths);
  // Problems with the given paths are printed but do not affect the exit status, which depends on
  // false errors alone.
  for (const auto& p : set.problems) std::printf("%s\n", p.c_str());
  Watchdog watchdog(kDiagnosticsHangLimit);
  std::map<std::string, std::size_t> counts;
  std::size_t files = 0, bytes = 0, total = 0, false_errors = 0;
  double seconds = 0;
  for (const auto& path : set.files) {
    const std::string name = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::printf("%s: cannot read\n", name.c_str());
      continue;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Repair comes before slicing and parsing, so the byte count and line numbers refer to the
    // repaired text.
    if (!is_valid_utf8(text)) text = repair_utf8(text);
    // A view into `text`, which must not change while the code or anything pointing into it is in
    // use.
    const std::string_view code = lexer::code_slice(text);
    const parser::ParseOutcome outcome = parser::parse(code);
    // Skipped before the counters, so such a file adds nothing to files, bytes or diagnostics.
    if (outcome.fatal) continue;
    ++files;
    bytes += text.size();
    options.file_path = name;
    // The watchdog gets a pointer, so `name` has to stay alive until end().
    watchdog.begin(&name);
    const auto t0 = std::chrono::steady_clock::now();
    const dx::DiagnosticList list =
        dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text, options);
    // Only provider time is added up, so mb_per_s measures the provider and leaves out reading and
    // parsing.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    watchdog.end();
    total += list.size();
    for (const auto& d : list) {
      const std::string code_text = d.code.value_or("(none)");
      ++counts[code_text + "/" + std::string(severity_name(d.severity))];
      // The three codes count at whatever severity they carry. A record printed only because of
      // --show does not count as a false error.
      const bool false_error = d.severity == dx::DiagnosticSeverity::Error || code_text == "PL103" ||
                               code_text == "PL109" || code_text == "PL701";
      false_errors += false_error;
      if (false_error || show.contains(code_text))
        std::printf("%s:%zu: %s %s\n", name.c_str(), line_of(text, d.range.start), code_text.c_str(), d.message.c_str());
    }
  }
  for (const auto& [code, count] : counts) std::printf("%s=%zu\n", code.c_str(), count);
  // Megabytes are millions of bytes: 5,000,000 bytes in 2.5 s print as 2.0. With no time measured
  // the rate is 0.0, which avoids dividing by zero.
  std::printf("files=%zu bytes=%zu diagnostics=%zu false_errors=%zu seconds=%.3f mb_per_s=%.1f\n", files, bytes, total,
              false_errors, seconds, seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
  std::fflush(stdout);
  return false_errors > 0 ? 1 : 0;
}

} // namespace vandrel::corpus
