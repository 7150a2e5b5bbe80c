// vandrel-corpus: runs the front end over real Perl files and reports files
// it mishandles. `lex` checks that the lexer's tokens tile every file and
// measures lexing throughput; `parse` lists the files the parser reports
// errors for and measures lex+parse throughput; `sexp` dumps one file's tree.
// Subcommands share file collection, reading and the hang watchdog.
#include "corpus/file_set.hpp"
#include "corpus/lex_check.hpp"
#include "corpus/utf8_repair.hpp"
#include "corpus/watchdog.hpp"
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/span_check.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::corpus {

// POD rendering of .pm and .pod files (pod_check.cpp).
int run_pod(const std::vector<std::string>& args);
// The diagnostics provider over files perl accepts (diagnostics_check.cpp).
#ifdef VANDREL_CORPUS_DIAGNOSTICS
int run_diagnostics(const std::vector<std::string>& args);
#else
// Dispatches a subcommand by name and runs it over a set of files, reporting on stdout and through
// the exit status. run_main looks up the first argument in a table and hands the remaining ones to
// the matching run function, whose return value becomes the status of the process. The lex, parse
// and scope runs share one shape: collect the paths, load each file with read_source, time the
// work while the watchdog is armed, print findings, then print totals. The sexp run takes a single
// path and skips collection, timing and the watchdog. This stub keeps the diagnostics entry of the
// table valid when VANDREL_CORPUS_DIAGNOSTICS is not defined.
int run_diagnostics(const std::vector<std::string>&) {
  std::cerr << "vandrel-corpus: this build has no diagnostics mode (it is built without the editor features)\n";
  return 2;
}
#endif

namespace {

// Compared with a strict greater-than, so a file that takes exactly 2 s passes.
constexpr double kSlowFileSeconds = 2.0;
// Passed to the Watchdog of each run that builds one.
constexpr std::chrono::seconds kHangLimit{60};

// Repeats the 2 s and 60 s limits as plain text, so a change to kSlowFileSeconds or kHangLimit
// needs a matching edit here. Help requests print it to stdout, usage errors to stderr.
constexpr std::string_view kUsage =
    "usage: vandrel-corpus COMMAND [OPTIONS] PATH...\n"
    "\n"
    "Commands:\n"
    "  lex    lex every file; check that the tokens tile the input and time it\n"
    "  parse  parse the code part (before __END__/__DATA__) of every file; list\n"
    "         the files with errors and time lexing plus parsing\n"
    "  sexp   print the S-expression of one file's tree (or its fatal error)\n"
    "  scope  extract symbols and run the scope analyzer on the code part of\n"
    "         every file; list the undeclared variables and barewords it reports\n"
    "  diagnostics  run the diagnostics provider; list false errors and count\n"
    "         findings per code (diagnostics with no PATH prints its own usage)\n"
    "  pod    render the POD of every .pm and .pod file as Markdown; check that\n"
    "         nothing crashes or hangs (pod with no PATH prints its own usage)\n"
    "\n"
    "Each PATH is a directory (searched recursively for .pm, .pl and .t files),\n"
    "a Perl file, or a list file naming one path per line (sexp: one Perl file).\n"
    "\n"
    "Options of lex:\n"
    "  --show-errors   print every Error token (offset and message) to stderr\n"
    "\n"
    "lex prints one line per failing file, then the summary line\n"
    "  files=N bytes=B error_tokens=E bad_tiling=T seconds=S mb_per_s=M invalid_utf8=K\n"
    "(seconds counts lexing only). Exit status: 0 when every file passes, 1 when\n"
    "a file fails (bad tiling, over 2 s, unreadable), 2 on a usage error,\n"
    "3 when a file hangs for 60 s.\n"
    "\n"
    "Options of parse:\n"
    "  --no-errors     also fail (exit status 1) when a file has parse errors\n"
    "\n"
    "parse prints \"PATH: FIRST ERROR\" for each file with parse errors, then\n"
    "\"warnings: files=W\" (files whose only findings are regex warnings such as\n"
    "nested quantifiers; they do not count as errors) and the summary line\n"
    "  files=N bytes=B files_with_errors=F fatal=X seconds=S mb_per_s=M\n"
    "(seconds counts lexing and parsing only). Parse errors do not fail the run\n"
    "unless --no-errors is given: exit status 1 when a file takes over 2 s,\n"
    "2 on a usage error, 3 when a file hangs for 60 s.\n"
    "\n"
    "scope prints \"PATH:LINE: MESSAGE\" for each undeclared variable and\n"
    "bareword (both are raised only where strict is in force, so on files perl\n"
    "accepts each is a false report), then the summary line\n"
    "  files=N bytes=B UndeclaredVariable=U UnquotedBareword=W issues=I\n"
    "  extract_mb_per_s=E scope_mb_per_s=A\n"
    "Exit status: 1 when a file takes over 2 s, 2 on a usage error, 3 when a\n"
    "file hangs for 60 s.\n";

// Returns the status as well as printing, so a caller can end with a single return statement.
int usage_error() {
  std::cerr << kUsage;
  return 2;
}

// A file's text as the server would see it: invalid UTF-8 repaired.
struct Source {
  // The runs take string_views into this text, so the Source has to stay alive and unchanged while
  // they are in use.
  std::string text;
  // Set only when the text was rewritten; run_lex counts such files and prints a note for each.
  bool repaired = false;
};

// Gives no value when the file cannot be opened or a read fails. Binary mode keeps line endings as
// they are on disk, so byte offsets match the file as long as no repair was needed.
std::optional<Source> read_source(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  // For an empty file this inserts nothing and sets the fail state on buf, not on in, so the file
  // still counts as read, with empty text.
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  Source s{std::move(buf).str(), false};
  // The repair can change the length, so the sizes and offsets reported later refer to the
  // repaired text.
  if (!is_valid_utf8(s.text)) {
    s.text = repair_utf8(s.text);
    s.repaired = true;
  }
  return s;
}

// The steady clock never goes backwards, so a change of the system time cannot distort a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- lex ----

struct LexOptions {
  bool show_errors = false;
  std::vector<std::string> paths;
};

// Gives no value both for an unknown option and when no path is left; the caller answers either
// with the usage text. After "--" everything is a path: "--show-errors -- -x.pm" sets show_errors
// and yields the single path "-x.pm".
std::optional<LexOptions> parse_lex_args(const std::vector<std::string>& args) {
  LexOptions o;
  bool options_done = false;
  for (const auto& a : args) {
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--show-errors") {
      o.show_errors = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here, because the size test lets it through as a path.
      std::cerr << "vandrel-corpus: unknown option " << a << "\n";
      return std::nullopt;
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.paths.empty()) return std::nullopt;
  return o;
}

// Lexes each file twice, once per heredoc setting, and checks the tiling of both token lists. Only
// the first pass feeds the timing, the error-token count and the --show-errors output.
int run_lex(const std::vector<std::string>& args) {
  const auto options = parse_lex_args(args);
  if (!options) return usage_error();

  const FileSet set = collect_perl_files(options->paths);
  bool failed = false;
  for (const auto& p : set.problems) {
    std::printf("%s\n", p.c_str());
    // A path that could not be collected fails this run, whereas run_parse and run_scope only
    // print it.
    failed = true;
  }

  Watchdog watchdog(kHangLimit);
  std::size_t files = 0, bytes = 0, error_tokens = 0, bad_tiling = 0, invalid_utf8 = 0;
  double lex_seconds = 0;

  for (const auto& path : set.files) {
    const std::string name = path.string();
    auto source = read_source(path);
    if (!source) {
      std::printf("%s: cannot read\n", name.c_str());
      failed = true;
      continue;
    }
    // Counted after a successful read, so unreadable files appear in neither the file nor the byte
    // total.
    ++files;
    bytes += source->text.size();
    if (source->repaired) {
      ++invalid_utf8;
      // stdout may be buffered while stderr is not; flushing first keeps the note in its place
      // among the result lines when both go to the same terminal or log.
      std::fflush(stdout);
      std::fprintf(stderr, "%s: note: not valid UTF-8; lexed with invalid sequences replaced by U+FFFD\n",
                   name.c_str());
    }
    const std::string_view text = source->text;

    // The timed pass is the parser's configuration; the second pass, with
    // heredoc body tokens as the editor features ask for them, is checked only.
    watchdog.begin(&name);
    const auto t0 = std::chrono::steady_clock::now();
    const LexRun run = lex_to_end(text, /*emit_heredoc_bodies=*/false);
    // Has to be read before the second pass starts, or that pass would be counted as well.
    const double secs = seconds_since(t0);
    // Runs before watchdog.end, so both passes share one time limit.
    const LexRun run_with_bodies = lex_to_end(text, /*emit_heredoc_bodies=*/true);
    watchdog.end();
    lex_seconds += secs;
    error_tokens += count_error_tokens(run);

    std::vector<std::string> reasons;
    // An empty string means that no invariant was broken.
    const std::string tiling = check_tiling(text, run);
    const std::string tiling_bodies = check_tiling(text, run_with_bodies);
    if (!tiling.empty()) reasons.push_back("bad tiling: " + tiling);
    if (!tiling_bodies.empty()) reasons.push_back("bad tiling with heredoc bodies: " + tiling_bodies);
    // Counts files, not reasons: a file that fails both tiling checks adds one. The slow check
    // comes later so that slowness alone does not count as bad tiling.
    if (!reasons.empty()) ++bad_tiling;
    if (secs > kSlowFileSeconds) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "too slow: %.3f s", secs);
      reasons.emplace_back(buf);
    }
    if (!reasons.empty()) {
      failed = true;
      std::string line = name + ": ";
      // Joins the reasons on one line, with the separator placed before each but the first, as in
      // "a.pm: bad tiling: ...; too slow: 2.500 s".
      for (std::size_t i = 0; i < reasons.size(); ++i) line += (i ? "; " : "") + reasons[i];
      std::printf("%s\n", line.c_str());
    }
    if (options->show_errors) {
      for (const auto& t : run.tokens) {
        if (t.token_type != lexer::TokenType::Error) continue;
        std::fflush(stdout);
        // t.start is a byte offset into the text, not a line number.
        std::fprintf(stderr, "%s:%zu: error token: %s\n", name.c_str(), t.start, t.message.c_str());
      }
    }
  }

  // Megabytes here are millions of bytes: 50,000,000 bytes in 2.5 s give 50 / 2.5 = 20.0. The test
  // avoids dividing by zero when no file was lexed.
  const double mb_per_s = lex_seconds > 0 ? static_cast<double>(bytes) / 1e6 / lex_seconds : 0.0;
  std::printf("files=%zu bytes=%zu error_tokens=%zu bad_tiling=%zu seconds=%.3f mb_per_s=%.1f invalid_utf8=%zu\n",
              files, bytes, error_tokens, bad_tiling, lex_seconds, mb_per_s, invalid_utf8);
  std::fflush(stdout);
  return failed ? 1 : 0;
}

// ---- parse ----

// A message on one line, whatever it quotes.
std::string one_line(std::string text) {
  for (char& c : text) {
    // Replaces character by character, so "\r\n" becomes two spaces and the length stays the same.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Recorded problems that flag risky but valid code (nested quantifiers in a
// regex) are warnings: they do not make a file count as failing to parse.
bool is_warning(std::string_view message) {
  // Matches on the wording of the displayed message, so rewording that message elsewhere would
  // turn these warnings into errors in the counts.
  return message.find("Nested quantifiers detected") != std::string_view::npos;
}

// Parses the code part of each file and sorts the outcome into warnings, a first error and a fatal
// error. Findings are printed in any case, but without --no-errors only slowness changes the exit
// status.
int run_parse(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  bool options_done = false;
  bool no_errors = false;
  for (const auto& a : args) {
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--no-errors") {
      no_errors = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      std::cerr << "vandrel-corpus: unknown option " << a << "\n";
      return usage_error();
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) return usage_error();

  const FileSet set = collect_perl_files(paths);
  for (const auto& p : set.problems) std::printf("%s\n", p.c_str());

  Watchdog watchdog(kHangLimit);
  bool failed = false;
  std::size_t files = 0, bytes = 0, files_with_errors = 0, files_with_warnings = 0, fatal = 0;
  std::size_t spans_outside = 0;
  double parse_seconds = 0;

  for (const auto& path : set.files) {
    const std::string name = path.string();
    auto source = read_source(path);
    if (!source) {
      std::printf("%s: cannot read\n", name.c_str());
      continue;
    }
    // The document store parses the code part only; the data section is text.
    const std::string_view code = lexer::code_slice(source->text);
    ++files;
    // Adds the code part alone, because that is all the parser is given and the throughput figure
    // must match it.
    bytes += code.size();

    watchdog.begin(&name);
    const auto t0 = std::chrono::steady_clock::now();
    const parser::ParseOutcome outcome = parser::parse(code);
    const double secs = seconds_since(t0);
    watchdog.end();
    parse_seconds += secs;

    std::optional<std::string> first_error;
    bool warned = false;
    // The fatal error, if any, is the last one listed.
    for (const auto& e : outcome.errors) {
      // Compares addresses to recognise the last element of the list. The fatal error is left out
      // here because it is handled below, where it serves only as a fallback for the reported
      // message.
      if (outcome.fatal && &e == &outcome.errors.back()) break;
      std::string text = e.display();
      if (is_warning(text)) {
        // Does not end the loop, since a real error may follow the warning.
        warned = true;
      } else if (!first_error) {
        first_error = std::move(text);
      }
    }
    if (warned) ++files_with_warnings;
    if (outcome.fatal) {
      ++fatal;
      // An earlier ordinary error wins, as it is closer to where the trouble began. A file with
      // only a warning and a fatal error counts under both warnings and errors.
      if (!first_error) first_error = outcome.fatal->display();
    }
    if (first_error) {
      ++files_with_errors;
      // Moves the message out, so first_error must not be read after this.
      std::printf("%s: %s\n", name.c_str(), one_line(std::move(*first_error)).c_str());
    }
    // The span check needs a complete tree, so it is skipped after a fatal error.
    if (!outcome.fatal) {
      const auto breaches = parser::spans_outside_parent(outcome.tree);
      // Every breach goes into the total, but only the first of each file is printed, together
      // with the number found there.
      spans_outside += breaches.size();
      if (!breaches.empty()) {
        const auto& [parent, child] = breaches.front();
        std::printf("%s: span of %s %zu..%zu outside its parent %s %zu..%zu (%zu in the file)\n", name.c_str(),
                    std::string(child->kind.kind_name()).c_str(), child->location.start, child->location.end,
                    std::string(parent->kind.kind_name()).c_str(), parent->location.start, parent->location.end,
                    breaches.size());
      }
    }
    if (secs > kSlowFileSeconds) {
      failed = true;
      std::printf("%s: too slow: %.3f s\n", name.c_str(), secs);
    }
  }

  const double mb_per_s = parse_seconds > 0 ? static_cast<double>(bytes) / 1e6 / parse_seconds : 0.0;
  std::printf("warnings: files=%zu\n", files_with_warnings);
  std::printf("files=%zu bytes=%zu files_with_errors=%zu fatal=%zu spans_outside_parent=%zu seconds=%.3f "
              "mb_per_s=%.1f\n",
              files, bytes, files_with_errors, fatal, spans_outside, parse_seconds, mb_per_s);
  std::fflush(stdout);
  // Applied after the loop, so it can add a failure but never clears one set by a slow file.
  if (no_errors && (files_with_errors > 0 || fatal > 0 || spans_outside > 0)) failed = true;
  return failed ? 1 : 0;
}

// ---- scope ----

int run_scope(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const auto& a : args) {
    // There is no "--" here, so a path that begins with a dash has to be written with a directory
    // in front, as in "./-x.pm".
    if (a.size() > 1 && a[0] == '-') {
      std::cerr << "vandrel-corpus: unknown option " << a << "\n";
      return usage_error();
    }
    paths.push_back(a);
  }
  if (paths.empty()) return usage_error();

  const FileSet set = collect_perl_files(paths);
  for (const auto& p : set.problems) std::printf("%s\n", p.c_str());

  Watchdog watchdog(kHangLimit);
  bool failed = false;
  std::size_t files = 0, bytes = 0, undeclared = 0, barewords = 0, issues = 0;
  double extract_seconds = 0, scope_seconds = 0;
  // One analyzer serves every file.
  const semantic::ScopeAnalyzer analyzer;
  for (const auto& path : set.files) {
    const std::string name = path.string();
    auto source = read_source(path);
    if (!source) {
      std::printf("%s: cannot read\n", name.c_str());
      continue;
    }
    const std::string_view code = lexer::code_slice(source->text);
    const parser::ParseOutcome outcome = parser::parse(code);
    // Without a complete tree there is nothing to analyse. The file is left out of the file and
    // byte totals, which keeps the two rates comparable.
    if (outcome.fatal) continue;
    ++files;
    bytes += code.size();
    // Built before the clock starts, so neither rate includes it.
    const perl::PragmaMap pragmas = perl::PragmaTracker::build(outcome.tree);

    watchdog.begin(&name);
    const auto t0 = std::chrono::steady_clock::now();
    const semantic::SymbolTable table = semantic::extract_symbols(code, outcome.tree);
    // Ends the extraction time and starts the analysis time, so no gap falls between the two.
    const auto t1 = std::chrono::steady_clock::now();
    const auto found = analyzer.analyze(outcome.tree, code, pragmas);
    const auto t2 = std::chrono::steady_clock::now();
    watchdog.end();
    extract_seconds += std::chrono::duration<double>(t1 - t0).count();
    const double secs = std::chrono::duration<double>(t2 - t1).count();
    scope_seconds += secs;
    // Counts issues of every kind, so this total can exceed the sum of the two kinds printed
    // below.
    issues += found.size();
    for (const auto& issue : found) {
      const bool strict_only = issue.kind == semantic::ScopeIssueKind::UndeclaredVariable ||
                               issue.kind == semantic::ScopeIssueKind::UnquotedBareword;
      if (!strict_only) continue;
      (issue.kind == semantic::ScopeIssueKind::UndeclaredVariable ? undeclared : barewords) += 1;
      std::printf("%s:%zu: %s\n", name.c_str(), issue.line, issue.message.c_str());
    }
    // Looks at the analysis time alone; slow extraction shows only in its own rate.
    if (secs > kSlowFileSeconds) {
      failed = true;
      std::printf("%s: too slow: %.3f s\n", name.c_str(), secs);
    }
  }
  // Both rates divide the same byte total, each by its own time, and give 0 when that time is 0.
  const auto rate = [&](double s) { return s > 0 ? static_cast<double>(bytes) / 1e6 / s : 0.0; };
  std::printf("files=%zu bytes=%zu UndeclaredVariable=%zu UnquotedBareword=%zu issues=%zu extract_mb_per_s=%.1f "
              "scope_mb_per_s=%.1f\n",
              files, bytes, undeclared, barewords, issues, rate(extract_seconds), rate(scope_seconds));
  std::fflush(stdout);
  return failed ? 1 : 0;
}

// ---- sexp ----

int run_sexp(const std::vector<std::string>& args) {
  // Takes exactly one argument and knows no options, so a word such as "--x" is tried as a file
  // name.
  if (args.size() != 1) return usage_error();
  const std::filesystem::path path = args[0];
  auto source = read_source(path);
  if (!source) {
    std::cerr << "vandrel-corpus: cannot read " << args[0] << "\n";
    return 1;
  }
  // The whole file, as the parser test data are parsed.
  const parser::ParseOutcome outcome = parser::parse(source->text);
  if (outcome.fatal) {
    // Goes to stdout like a tree would, so output comparisons see the error text; the status tells
    // the two apart.
    std::printf("%s\n", outcome.fatal->display().c_str());
    return 1;
  }
  const std::string sexp = outcome.tree.to_sexp();
  // Writes by length, so a zero byte inside the dump does not cut it short.
  std::fwrite(sexp.data(), 1, sexp.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// ---- dispatch ----

struct Command {
  std::string_view name;
  // Receives the arguments after the command name and returns the exit status of the process.
  std::function<int(const std::vector<std::string>&)> run;
};

int run_main(int argc, char** argv) {
  // A new subcommand needs a row here as well as a paragraph in kUsage.
  const std::vector<Command> commands = {
      {"lex", run_lex},
      {"parse", run_parse},
      {"sexp", run_sexp},
      {"scope", run_scope},
      {"pod", run_pod},
      {"diagnostics", run_diagnostics},
  };
  if (argc < 2) return usage_error();
  const std::string_view name = argv[1];
  // Asking for help is a success with status 0, unlike the usage errors, which return 2.
  if (name == "-h" || name == "--help" || name == "help") {
    std::cout << kUsage;
    return 0;
  }
  // The argc test above guarantees that argv + 2 is not past the end; with a command alone the
  // list is empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : commands) {
    // Names must match in full; abbreviations are not accepted.
    if (c.name == name) return c.run(args);
  }
  std::cerr << "vandrel-corpus: unknown command '" << name << "'\n";
  return usage_error();
}

} // namespace
} // namespace vandrel::corpus

int main(int argc, char** argv) { return vandrel::corpus::run_main(argc, argv); }
