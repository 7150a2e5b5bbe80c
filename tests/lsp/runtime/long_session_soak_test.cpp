// Opt-in soak: an hour of typing through the real binary. Ten thousand
// one-blank edits (ranged, then whole-text as editors that synchronise the
// whole document send them) to a 1,000-line and a 10,000-line document, each
// followed by a position-keyed read (the test route "$/test/positionProbe",
// scheduled as hover is) so the edit is known to be applied. Prints the server's
// resident memory and the cost per edit along the way, and checks that both
// stay flat and that closing the document gives the memory back (both
// read once the background work they start is through).
//
// Runs only with VANDREL_SOAK=1 (minutes of work, figures for a human).
// VANDREL_SOAK_EDITS overrides the edit count; VANDREL_SOAK_WRAPPER names a
// program to run the server under (a heap profiler); VANDREL_SOAK_CASE picks
// one case ("ranged-1000", "whole-10000", ...); VANDREL_SOAK_BINARY another
// server binary (an earlier build, for comparison).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using vandrel::test::folder_initialize;
using vandrel::test::LspSession;
using vandrel::test::resident_kib;

// Resident memory once the server's background work is through: read
// until it holds still for a second (at most ten).
long settled_rss_kib(int pid) {
  long last = resident_kib(pid);
  for (int still = 0, tries = 0; still < 4 && tries < 40; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long now = resident_kib(pid);
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return last;
}

std::string document(int lines) {
  std::string text = "package Soak;\nuse strict;\nuse warnings;\n";
  for (int i = 0, n = 3; n < lines - 1; ++i, n += 4) {
    text += "sub f" + std::to_string(i) + " {\n    my ($x) = @_;\n    return $x + " + std::to_string(i) +
            ";\n}\n";
  }
  text += "1;\n";
  return text;
}

// A session whose document lives in a workspace folder of its own, as in an
// editor; the program may be another build, or run under a wrapper.
vandrel::test::SessionOptions soak_options(const vandrel::test_support::TempDir& root) {
  vandrel::test::SessionOptions options;
  if (const char* other = std::getenv("VANDREL_SOAK_BINARY")) options.binary = other;
  if (const char* wrapper = std::getenv("VANDREL_SOAK_WRAPPER")) {
    options.args.push_back(options.binary);
    options.binary = wrapper;
  }
  options.initialize = folder_initialize(root.uri(), "soak");
  (*options.initialize)["rootUri"] = root.uri();
  options.deadline = std::chrono::seconds(60);
  options.exit_deadline = std::chrono::seconds(60);
  options.log = false;
  return options;
}

struct SoakFigures {
  std::vector<std::pair<int, long>> rss; // edits done, KiB
  double start_ms = 0;                  // per edit, edits 101..200
  double end_ms = 0;                    // per edit, the last 100
  long before_anything_kib = 0; // before any document is opened
  long before_open_kib = 0;     // after a small document's open and close
  long after_close_kib = 0;   // once the close's background work is through
  long right_after_close_kib = 0;
};

SoakFigures soak(int lines, int edits, bool whole_text) {
  SoakFigures f;
  std::string text = document(lines);
  const vandrel::test_support::TempDir root("vandrel-soak");
  root.write("lib/Soak.pm", text);
  const std::string uri = root.uri() + "/lib/Soak.pm";
  LspSession session(soak_options(root));
  f.before_anything_kib = settled_rss_kib(session.pid());
  {
    // The first document starts the worker threads (their stacks and
    // allocator arenas stay with them): a small one opened and closed first,
    // so that the start counts them and the figures after close show what
    // the large document leaves behind.
    const std::string small_uri = root.uri() + "/lib/Small.pm";
    session.notify("textDocument/didOpen", {{"textDocument", {{"uri", small_uri}, {"languageId", "perl"}, {"version", 1},
                                                              {"text", document(40)}}}});
    session.request("$/test/positionProbe",
                    {{"textDocument", {{"uri", small_uri}}}, {"position", {{"line", 3}, {"character", 5}}}});
    session.notify("textDocument/didClose", {{"textDocument", {{"uri", small_uri}}}});
  }
  f.before_open_kib = settled_rss_kib(session.pid());
  session.notify("textDocument/didOpen",
                 {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}});
  const json probe = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 3}, {"character", 5}}}};
  session.request("$/test/positionProbe", probe);

  // Edit i inserts a blank at the start of a line, edit i+1 takes it away,
  // so line starts stay those of the opened text.
  std::vector<std::size_t> starts{0};
  for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) starts.push_back(p + 1);
  const int text_lines = static_cast<int>(starts.size()) - 1;
  Clock::time_point window_start = Clock::now();
  for (int i = 1; i <= edits; ++i) {
    const int line = ((i - 1) / 2 * 37) % (text_lines - 1);
    const bool insert = i % 2 == 1;
    json change;
    const std::size_t at = starts[static_cast<std::size_t>(line)];
    if (insert) text.insert(at, " ");
    else text.erase(at, 1);
    if (whole_text) {
      change = {{"text", text}};
    } else {
      const json start = {{"line", line}, {"character", 0}};
      const json end = {{"line", line}, {"character", insert ? 0 : 1}};
      change = {{"range", {{"start", start}, {"end", end}}}, {"text", insert ? " " : ""}};
    }
    session.notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", i + 1}}}, {"contentChanges", json::array({change})}});
    session.request("$/test/positionProbe", probe);
    session.drop_kept(); // the diagnostics published meanwhile; keeps the client's cost flat
    // The start is taken after the first hundred edits, which build the
    // incremental state and warm the caches.
    if (i == 200 || i == edits) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - window_start).count() / 100.0;
      (i == 200 ? f.start_ms : f.end_ms) = ms;
    }
    if (i == 100 || i == edits - 100) window_start = Clock::now();
    if (i == 100 || i == edits / 4 || i == edits / 2 || i == edits) f.rss.emplace_back(i, resident_kib(session.pid()));
  }
  session.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  session.request("$/test/positionProbe", probe); // the close is done once this is answered
  f.right_after_close_kib = resident_kib(session.pid());
  f.after_close_kib = settled_rss_kib(session.pid());
  return f;
}

TEST(LongSessionSoak, MemoryAndCostStayFlatAndCloseGivesMemoryBack) {
  if (!std::getenv("VANDREL_SOAK")) GTEST_SKIP() << "set VANDREL_SOAK=1 to run the soak";
  const char* count = std::getenv("VANDREL_SOAK_EDITS");
  const int edits = count ? std::atoi(count) : 10000;
  ASSERT_GE(edits, 400);
  for (const bool whole_text : {false, true}) {
    for (const int lines : {1000, 10000}) {
      const std::string name = std::string(whole_text ? "whole-" : "ranged-") + std::to_string(lines);
      if (const char* only = std::getenv("VANDREL_SOAK_CASE"); only && name != only) continue;
      const SoakFigures f = soak(lines, edits, whole_text);
      std::ostringstream out;
      out << (whole_text ? "whole-text" : "ranged") << " edits, " << lines << " lines: RSS KiB before any open "
          << f.before_anything_kib << ", before open "
          << f.before_open_kib;
      for (const auto& [n, kib] : f.rss) out << ", after " << n << ": " << kib;
      out << ", after didClose " << f.right_after_close_kib << " (settled " << f.after_close_kib
          << "); ms per edit start " << f.start_ms << ", end "
          << f.end_ms;
      std::printf("%s\n", out.str().c_str());
      std::fflush(stdout);
      if (std::getenv("VANDREL_SOAK_WRAPPER")) continue; // figures of the profiler's process are not ours
      ASSERT_FALSE(f.rss.empty());
      EXPECT_LE(f.rss.back().second, f.rss.front().second * 3 / 2) << out.str();
      EXPECT_LE(f.end_ms, f.start_ms * 1.5) << out.str();
      EXPECT_LE(f.after_close_kib, f.before_open_kib * 6 / 5) << out.str();
    }
  }
}

} // namespace

namespace {

// A generated 15 MB document (over the parse limit, under the message limit)
// opened and edited through the real binary: what the server keeps for it,
// in resident memory, against the text's size.
TEST(LongSessionSoak, FifteenMegabyteDocumentStaysUnderEightTimesItsSize) {
  if (!std::getenv("VANDREL_SOAK")) GTEST_SKIP() << "set VANDREL_SOAK=1 to run the soak";
  std::string text;
  while (text.size() < 15'000'000) text += "my $generated_value = 'abcdefghijklmnopqrstuvwxyz';\n";
  const vandrel::test_support::TempDir root("vandrel-soak-large");
  const std::string uri = root.uri() + "/Generated.pm";
  LspSession session(soak_options(root));
  const long before_kib = settled_rss_kib(session.pid());
  session.notify("textDocument/didOpen",
                 {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}});
  const json probe = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 3}, {"character", 5}}}};
  session.request("$/test/positionProbe", probe);
  const long opened_kib = resident_kib(session.pid());
  for (int i = 0; i < 10; ++i) {
    const json at = {{"line", 1000 + i}, {"character", 0}};
    session.notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", i + 2}}},
                                              {"contentChanges", json::array({{{"range", {{"start", at}, {"end", at}}},
                                                                               {"text", "# edit\n"}}})}});
  }
  session.request("$/test/positionProbe", probe);
  const long edited_kib = resident_kib(session.pid());
  const double ratio = static_cast<double>(edited_kib - before_kib) * 1024.0 / static_cast<double>(text.size());
  std::printf("15 MB document: RSS KiB before open %ld, after open %ld, after 10 edits %ld; %.2f bytes per text byte\n",
              before_kib, opened_kib, edited_kib, ratio);
  std::fflush(stdout);
  EXPECT_LT(edited_kib * 1024L, 8L * static_cast<long>(text.size()));
}

} // namespace
