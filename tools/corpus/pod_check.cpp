// `vandrel-corpus pod`: renders the POD of every .pm and .pod file under the
// given paths, as hovers and perldoc views do, and checks that no file
// crashes, hangs, takes too long or yields text that is not UTF-8.
#include "corpus/utf8_repair.hpp"
#include "corpus/watchdog.hpp"
#include "perl/pod/pod_doc.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace vandrel::corpus {
namespace {

namespace fs = std::filesystem;

// Extracts the POD of each collected file, timing the extraction and checking the result for valid
// UTF-8. PodFiles turns the arguments into a duplicate-free list, run_pod loads each file with
// read_text and extracts its POD under the watchdog, and rendered_bytes then measures and checks
// the fields. A failing file is printed and remembered in the exit status, and the run goes on to
// the next one. All arguments are collected before the first file is processed.
constexpr double kPodSlowFileSeconds = 2.0;
// Stated as 60 s in kPodUsage too, like the 2 s limit, so these change together.
constexpr std::chrono::seconds kPodHangLimit{60};

constexpr std::string_view kPodUsage =
    "usage: vandrel-corpus pod PATH...\n"
    "\n"
    "Extracts and renders the POD of every .pm and .pod file under each PATH (a\n"
    "directory, searched recursively, or a file) and prints one line per failing\n"
    "file, then the summary line\n"
    "  files=N bytes=B empty=E sections=K out_bytes=O seconds=S mb_per_s=M\n"
    "(empty: files without any recognised section; seconds counts rendering only).\n"
    "Exit status: 0 when every file passes, 1 when a file fails (unreadable, over\n"
    "2 s, output not UTF-8), 2 on a usage error, 3 when a file hangs for 60 s.\n";

// Matches case exactly, and only filters what a directory walk finds.
bool is_pod_source(const fs::path& p) {
  const auto ext = p.extension();
  return ext == ".pm" || ext == ".pod";
}

// Directories are walked in name order, following links; every directory and
// file is taken once by canonical path, so link loops end.
class PodFiles {
public:
  // Holds paths as they were first reached, which is the form printed in reports.
  std::vector<fs::path> files;
  std::vector<std::string> problems;

  void add_argument(const std::string& arg) {
    const fs::path p(arg);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) {
      problems.push_back(arg + ": cannot read: " + (ec ? ec.message() : std::string("no such file or directory")));
    } else if (fs::is_directory(st)) {
      walk(p);
    } else {
      // A file named outright is taken whatever its extension.
      add_file(p);
    }
  }

private:
  // Shared by all arguments, so overlapping directories are walked once.
  std::set<fs::path> seen_dirs_;
  std::set<fs::path> seen_files_;

  // Resolves links and dot segments to one key per file. When that fails, the absolute path tidied
  // as text stands in, so the caller always gets a key.
  static fs::path identity(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::absolute(p, ec).lexically_normal() : c;
  }

  void add_file(const fs::path& p) {
    if (seen_files_.insert(identity(p)).second) files.push_back(p);
  }

  void walk(const fs::path& root) {
    // Inserts before reading the entries. With a link a/back that points to a, the inner call
    // finds a already present and returns, which ends the loop.
    if (!seen_dirs_.insert(identity(root)).second) return;
    std::error_code ec;
    std::vector<fs::path> entries;
    // The error_code forms report through ec instead of throwing, and the loop stops at the first
    // error.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) {
      problems.push_back(root.string() + ": cannot read directory: " + ec.message());
      // A partly read directory contributes nothing, so its listing is never silently incomplete.
      return;
    }
    // The iteration order of a directory is unspecified; sorting makes runs repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& e : entries) {
      std::error_code sec;
      const fs::file_status st = fs::status(e, sec);
      if (sec) continue; // a dangling link
      if (fs::is_directory(st)) {
        walk(e);
      } else if (fs::is_regular_file(st) && is_pod_source(e)) {
        add_file(e);
      }
    }
  }
};

// Gives no value on an open or read error; an empty file yields an empty string.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(buf).str();
  // As the document store would hold it.
  if (!is_valid_utf8(text)) text = repair_utf8(text);
  return text;
}

// Total rendered bytes, or none when a field is not valid UTF-8.
std::optional<std::size_t> rendered_bytes(const perl::PodDoc& doc) {
  std::size_t total = 0;
  bool valid = true;
  // Keeps adding after an invalid field; the total is then thrown away, so only the flag matters.
  const auto count = [&](std::string_view s) {
    total += s.size();
    valid = valid && is_valid_utf8(s);
  };
  for (const auto* field : {&doc.name, &doc.synopsis, &doc.description, &doc.arguments, &doc.return_values,
                            &doc.examples, &doc.see_also}) {
    // Absent fields are skipped. A doc with the name "Foo" and one section "A" with body "xy"
    // gives 3 + 1 + 2 = 6.
    if (*field) count(**field);
  }
  for (const auto& [title, body] : doc.sections) {
    count(title);
    count(body);
  }
  if (!valid) return std::nullopt;
  return total;
}

} // namespace

int run_pod(const std::vector<std::string>& args) {
  PodFiles set;
  bool options_done = false;
  for (const auto& a : args) {
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      std::cerr << "vandrel-corpus: unknown option " << a << "\n" << kPodUsage;
      return 2;
    } else {
      // Walks at once, so files keep the order of the arguments.
      set.add_argument(a);
    }
  }
  // Holds when no PATH was given, and also when the directories contained no matching file.
  if (set.files.empty() && set.problems.empty()) {
    std::cerr << kPodUsage;
    return 2;
  }

  bool failed = false;
  for (const auto& p : set.problems) {
    std::printf("%s\n", p.c_str());
    failed = true;
  }

  Watchdog watchdog(kPodHangLimit);
  std::size_t files = 0, bytes = 0, empty = 0, sections = 0, out_bytes = 0;
  double seconds = 0;
  for (const auto& path : set.files) {
    const std::string name = path.string();
    const auto text = read_text(path);
    if (!text) {
      std::printf("%s: cannot read\n", name.c_str());
      failed = true;
      continue;
    }
    ++files;
    // Measured after any repair, so it can differ from the size on disk.
    bytes += text->size();

    watchdog.begin(&name);
    const auto t0 = std::chrono::steady_clock::now();
    const perl::PodDoc doc = perl::extract_pod(*text);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    watchdog.end();
    seconds += secs;

    // A document equal to a default-built one had nothing recognised in it; that is counted but is
    // no failure.
    if (doc == perl::PodDoc{}) ++empty;
    sections += doc.sections.size();
    // Tests whether a value is present, not its size, so a file with 0 rendered bytes still
    // passes.
    if (const auto n = rendered_bytes(doc)) {
      out_bytes += *n;
    } else {
      std::printf("%s: rendered text is not valid UTF-8\n", name.c_str());
      failed = true;
    }
    if (secs > kPodSlowFileSeconds) {
      std::printf("%s: too slow: %.3f s\n", name.c_str(), secs);
      failed = true;
    }
  }

  // Covers extraction time only; reading and UTF-8 checks are outside it.
  const double mb_per_s = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
  std::printf("files=%zu bytes=%zu empty=%zu sections=%zu out_bytes=%zu seconds=%.3f mb_per_s=%.1f\n", files, bytes,
              empty, sections, out_bytes, seconds, mb_per_s);
  std::fflush(stdout);
  return failed ? 1 : 0;
}

} // namespace vandrel::corpus
