// End-to-end: the diagnostics an editor receives for a broken file, pushed
// or, to an editor that pulls, answered; and the first diagnostic stands on the line perl
// itself names, at the same place as `--check` reports.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspSession;
using vandrel::test_support::TempDir;

const std::string kBroken = "my $x = 1;\nmy $y = ;\n";

TEST(DiagnosticsE2E, EveryClientGetsDiagnosticsPushedOrPulled) {
  struct Case {
    std::string name;
    json initialize;
    bool pulls; // the server advertises pulls and pushes nothing
  };
  const std::vector<Case> cases = {
      {"no diagnostic capability", {{"capabilities", json::object()}}, false},
      {"an empty diagnostic capability", {{"capabilities", {{"textDocument", {{"diagnostic", json::object()}}}}}}, true},
      {"a client like VS Code's",
       {{"clientInfo", {{"name", "Visual Studio Code"}, {"version", "1.95.0"}}},
        {"capabilities",
         {{"textDocument",
           {{"diagnostic", {{"dynamicRegistration", true}, {"relatedDocumentSupport", false}}},
            {"publishDiagnostics", {{"relatedInformation", true}, {"versionSupport", false}}}}}}}},
       true},
      // OpenCode declares the capability but reads only pushes.
      {"OpenCode",
       {{"clientInfo", {{"name", "opencode"}}}, {"capabilities", {{"textDocument", {{"diagnostic", json::object()}}}}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LspSession editor(c.initialize);
    EXPECT_TRUE(editor.initialize_result["result"]["capabilities"].contains("diagnosticProvider"));
    editor.open("file:///w/broken.pl", kBroken);
    if (c.pulls) {
      const json report =
          editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", "file:///w/broken.pl"}}}});
      ASSERT_TRUE(report.contains("result")) << report.dump();
      ASSERT_FALSE(report["result"]["items"].empty());
      EXPECT_EQ(report["result"]["items"][0]["range"]["start"]["line"], 1);
      EXPECT_FALSE(editor.next_publication("file:///w/broken.pl", std::chrono::milliseconds(300)))
          << "nothing is pushed to an editor that pulls";
      continue;
    }
    const auto fast = editor.next_publication("file:///w/broken.pl");
    ASSERT_TRUE(fast);
    ASSERT_FALSE((*fast)["diagnostics"].empty());
    EXPECT_EQ((*fast)["diagnostics"][0]["range"]["start"]["line"], 1);
    const auto full = editor.next_publication("file:///w/broken.pl");
    ASSERT_TRUE(full) << "the full set follows";
    EXPECT_EQ((*full)["diagnostics"][0], (*fast)["diagnostics"][0]);
  }
}

// The output of a command and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {out, -1};
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  return {out, ::pclose(pipe)};
}


// The first number after `marker` in `text` that is followed by one of
// `ends` (any character when empty), with the position after it. (No
// std::regex: GCC 12 warns inside it at -O1.)
std::optional<std::pair<int, std::size_t>> number_after(const std::string& text, const std::string& marker,
                                                        const std::string& ends = "", std::size_t from = 0) {
  for (std::size_t at = text.find(marker, from); at != std::string::npos; at = text.find(marker, at + 1)) {
    std::size_t end = at + marker.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at + marker.size()) continue;
    if (!ends.empty() && (end >= text.size() || ends.find(text[end]) == std::string::npos)) continue;
    return std::pair{std::stoi(text.substr(at + marker.size(), end - at - marker.size())), end};
  }
  return std::nullopt;
}

TEST(DiagnosticsE2E, TheFirstDiagnosticStandsWherePerlAndCheckPutTheFault) {
  if (run("perl -e 1 2>/dev/null").second != 0) GTEST_SKIP() << "perl not installed";
  struct Case {
    std::string name;
    std::string text;
    // perl names the line after a construct left open in some cases; the
    // editor then shows the construct's own line, one before it.
    bool perl_names_the_line_after = false;
  };
  const std::vector<Case> cases = {
      {"missing operand", "my $x = 1;\nmy $y = ;\n"},
      {"missing ) of a call", "my $x = 1;\nprint(1, 2;\nmy $z = 3;\n"},
      {"foo( at the end", "my $x = 1;\nfoo("},
      {"hash subscript missing its }", "my $x = 1;\nmy %h = (a => 1);\nmy $v = $h{a;\nprint $v;\n", true},
      {"} alone on a line", "my $x = 1;\n}\nmy $y = 2;\n"},
      {"unterminated string", "my $x = 1;\nmy $s = \"abc;\nmy $y = 2;\n"},
      {"missing semicolon", "my $x = 1\nmy $y = 2;\n"},
      {"block left open", "my $x = 1;\nif ($x) {\n  print 1;\n"},
      {"unterminated heredoc", "my $x = 1;\nprint <<EOT;\nhello\n"},
      {"unterminated regex", "my $x = 1;\nmy $r = $x =~ /abc\n"},
      {"unterminated qw(", "my $x = 1;\nmy @w = qw(a b\n"},
      {"sub { left open", "my $x = 1;\nmy $f = sub {\n  return 1;\n"},
      {"the only error on the last line", "my $x = 1;\nmy $y = 2;\nmy $z = $x + ;"},
  };
  TempDir dir;
  LspSession editor;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto file = dir.write("case" + std::to_string(i) + ".pl", c.text);

    const auto [perl_out, perl_status] = run("perl -c '" + file.string() + "' 2>&1");
    ASSERT_NE(perl_status, 0) << "perl accepts it: " << perl_out;
    const auto perl_line = number_after(perl_out, " line ", ".,");
    ASSERT_TRUE(perl_line) << perl_out;
    const int perl = perl_line->first;

    const auto [check_out, check_status] = run(std::string(VANDREL_BINARY) + " --check '" + file.string() + "'");
    ASSERT_NE(check_status, 0) << check_out;
    const auto check_line = number_after(check_out, "--> line ", ",");
    ASSERT_TRUE(check_line) << check_out;
    const auto check_col = number_after(check_out, ", column ", "", check_line->second);
    ASSERT_TRUE(check_col) << check_out;
    const int check_line_no = check_line->first;
    const int check_column = check_col->first;

    const std::string uri = "file://" + file.string();
    editor.open(uri, c.text);
    const auto fast = editor.next_publication(uri);
    ASSERT_TRUE(fast);
    ASSERT_FALSE((*fast)["diagnostics"].empty());
    const json& first = (*fast)["diagnostics"][0];
    const int line = first["range"]["start"]["line"].get<int>() + 1;
    const int column = first["range"]["start"]["character"].get<int>() + 1;
    EXPECT_EQ(first["severity"], 1);
    if (c.perl_names_the_line_after) EXPECT_EQ(line, perl - 1) << first.dump() << "\n" << perl_out;
    else EXPECT_EQ(line, perl) << first.dump() << "\n" << perl_out;
    EXPECT_EQ(line, check_line_no) << check_out;
    EXPECT_EQ(column, check_column) << check_out;
    const auto full = editor.next_publication(uri);
    ASSERT_TRUE(full);
    ASSERT_FALSE((*full)["diagnostics"].empty());
    EXPECT_EQ((*full)["diagnostics"][0], first) << "the full set shows the same first error";
  }
}

TEST(DiagnosticsE2E, OneDiagnosticPerFaultAndWarningsForWhatPerlAccepts) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::pair<int, int>> severities_at_lines; // (severity, 0-based line)
  };
  const std::vector<Case> cases = {
      {"} alone", "my $x = 1;\n}\n", {{1, 1}}},
      {"unterminated string", "my $x = 1;\nmy $s = \"abc;\n", {{1, 1}}},
      {"nested quantifier in valid code", "my $ok = 'aaa' =~ /(a+)+b/;\nprint $ok;\n", {{2, 0}}},
      {"a fault after a warning", "my $ok = 'aaa' =~ /(a+)+b/;\nmy $y = ;\n", {{1, 1}, {2, 0}}},
  };
  LspSession editor;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string uri = "file:///w/thin" + std::to_string(i) + ".pl";
    editor.open(uri, c.text);
    const auto pub = editor.next_publication(uri);
    ASSERT_TRUE(pub);
    std::vector<std::pair<int, int>> got;
    for (const auto& d : (*pub)["diagnostics"]) got.emplace_back(d["severity"], d["range"]["start"]["line"]);
    EXPECT_EQ(got, c.severities_at_lines) << pub->dump();
  }
}

// The publications for `uri` until none follows for a while; the last one
// of `version` (the full set, once every later pass is through). Null when
// none came.
json settled_diagnostics(LspSession& editor, const std::string& uri, int version) {
  json last;
  // The first set may be slow under a sanitizer on a loaded machine; after
  // it, a second of quiet means the version has settled.
  auto wait = std::chrono::milliseconds(10000);
  while (const auto pub = editor.next_publication(uri, wait)) {
    if (pub->value("version", -1) == version) last = (*pub)["diagnostics"];
    wait = std::chrono::milliseconds(1000);
  }
  return last;
}

// Sends `new_text` over `range` as version `version`, applies it to `text`,
// and checks the settled diagnostics against a fresh server opening the
// edited text; returns them (null when nothing was published).
json edited_equals_fresh_open(LspSession& editor, const std::string& uri, std::string& text, int version,
                              const json& range, const std::string& new_text) {
  text = vandrel::test::apply_text_edits(text, json::array({{{"range", range}, {"newText", new_text}}}));
  editor.change(uri, version, json::array({{{"range", range}, {"text", new_text}}}));
  const json edited = settled_diagnostics(editor, uri, version);
  if (edited.is_null()) return edited;
  LspSession fresh;
  fresh.open(uri, text);
  EXPECT_EQ(edited, settled_diagnostics(fresh, uri, 1)) << text;
  return edited;
}

// After each edit of a sequence (typed in a comment, a character that
// breaks a statement and its undo, lines added and removed, a sub's only
// call added, a sub defined twice, an export list, a package added), the
// settled diagnostics are those a server that never saw
// the earlier versions publishes when the edited text is opened.
TEST(DiagnosticsE2E, EditedDiagnosticsEqualAFreshOpenOfTheSameText) {
  const std::string uri = "file:///w/Edited.pm";
  std::string text =
      "package Edited;\nuse strict;\nuse warnings;\n\n"
      "# Adds one.\nsub one {\n    my ($value) = @_;\n    return $value + 1;\n}\n\n"
      "# Adds two.\nsub two {\n    my ($value) = @_;\n    my $unused = 2;\n    return $value + 2;\n}\n\n"
      "sub three { return 3 }\n\n1;\n";
  struct Edit {
    std::string name;
    json range;
    std::string text;
    bool breaks = false; // an error is among the diagnostics
  };
  const std::vector<Edit> edits = {
      {"typed in a comment", vandrel::test::protocol_range(4, 5, 4, 5), "x"},
      {"a statement broken", vandrel::test::protocol_range(7, 21, 7, 21), "+", true},
      {"the break undone", vandrel::test::protocol_range(7, 21, 7, 22), ""},
      {"a line added", vandrel::test::protocol_range(7, 0, 7, 0), "    my $later = $value;\n"},
      {"a sub removed", vandrel::test::protocol_range(11, 0, 18, 0), ""},
      {"a call added", vandrel::test::protocol_range(12, 0, 12, 0), "print three();\n"},
      {"a statement split", vandrel::test::protocol_range(8, 11, 8, 11), "\n   "},
      {"a sub defined twice", vandrel::test::protocol_range(1, 0, 1, 0), "sub three { 4 }\n"},
      {"an export list", vandrel::test::protocol_range(1, 0, 1, 0), "our @EXPORT_OK = qw(one three);\n"},
      {"the export list emptied", vandrel::test::protocol_range(1, 20, 1, 29), ""},
      {"a package at the start", vandrel::test::protocol_range(0, 0, 0, 0), "package Other;\nsub four { 4 }\n"},
  };
  LspSession editor;
  editor.open(uri, text);
  ASSERT_FALSE(settled_diagnostics(editor, uri, 1).is_null());
  int version = 1;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const json edited = edited_equals_fresh_open(editor, uri, text, ++version, edit.range, edit.text);
    ASSERT_FALSE(edited.is_null()) << "nothing published for the edit";
    const bool has_error =
        std::any_of(edited.begin(), edited.end(), [](const json& d) { return d.value("severity", 0) == 1; });
    EXPECT_EQ(has_error, edit.breaks) << edited.dump();
  }
}

// The same with findings inside statements that an edit leaves alone, moves
// or changes (duplicate hash keys, printf arity, `defined @x`, two-argument
// and bareword open, system, a string eval), and with the pragmas, a
// heredoc's body and whole subs edited: each settled set equals a fresh
// open's.
TEST(DiagnosticsE2E, EditedFindingsInsideStatementsEqualAFreshOpen) {
  const std::string uri = "file:///w/Findings.pm";
  std::string text =
      "package Findings;\nuse strict;\nuse warnings;\n\n"                                 // lines 0-3
      "sub keys_twice { my %h = (k => 1, k => 2); return \\%h; }\n"                           // 4
      "sub arity { printf(\"%s %s\\n\", 1); }\n"                                             // 5
      "sub old { return defined @ARGV; }\n"                                                  // 6
      "sub files { open(FH, \"data.txt\"); system(\"ls $ENV{HOME}\"); return eval \"1\"; }\n" // 7
      "sub clean { my $x = 1; return $x; }\n"                                                // 8
      "my $doc = <<\"EOT\";\nplain\nEOT\n"                                                   // 9-11
      "print keys_twice(), arity(), old(), files(), clean(), $doc;\n"                         // 12
      "1;\n";
  struct Edit {
    std::string name;
    json range;
    std::string text;
  };
  const std::vector<Edit> edits = {
      {"typed in a clean sub", vandrel::test::protocol_range(8, 21, 8, 21), "0"},
      {"a finding fixed", vandrel::test::protocol_range(4, 34, 4, 35), "j"},
      {"the finding back", vandrel::test::protocol_range(4, 34, 4, 35), "k"},
      {"a line above everything", vandrel::test::protocol_range(0, 0, 0, 0), "# moved\n"},
      {"strict removed", vandrel::test::protocol_range(2, 0, 3, 0), ""},
      {"strict back", vandrel::test::protocol_range(2, 0, 2, 0), "use strict;\n"},
      {"a statement split", vandrel::test::protocol_range(6, 28, 6, 28), "\n        "},
      {"a heredoc's body changed", vandrel::test::protocol_range(12, 0, 12, 5), "open(FH, 'x');"},
      {"a sub added", vandrel::test::protocol_range(10, 0, 10, 0), "sub late { printf(\"%d\", 1, 2); }\n"},
      {"a sub removed", vandrel::test::protocol_range(5, 0, 6, 0), ""},
  };
  LspSession editor;
  editor.open(uri, text);
  const json first = settled_diagnostics(editor, uri, 1);
  ASSERT_FALSE(first.is_null());
  for (const std::string code : {"PL405", "PL408", "PL500", "PL401", "native.io.unchecked_open_close"})
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const json& d) { return d.value("code", "") == code; }))
        << code << " " << first.dump();
  int version = 1;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_FALSE(edited_equals_fresh_open(editor, uri, text, ++version, edit.range, edit.text).is_null())
        << "nothing published for the edit";
  }
}

// A long generated list on one line: a ";" typed among its members (the
// statement breaks there, its head dropped, the rest a new statement), a
// second one further on, a member erased and the first ";" taken back. The
// members far from each edit are not parsed again; each settled set still
// equals a fresh open's.
TEST(DiagnosticsE2E, EditsInALongListLiteralEqualAFreshOpen) {
  const std::string uri = "file:///w/Numbers.pm";
  std::string members;
  for (int i = 0; i < 6000; ++i) members += std::to_string(i % 100) + ",";
  const std::string head = "my @numbers = (";
  std::string text = "package Numbers;\nuse strict;\nuse warnings;\n" + head + members + ");\nprint scalar(@numbers);\n1;\n";
  const int line = 3;
  const auto column_after_comma = [&](std::size_t from) {
    return static_cast<int>(head.size() + members.find(',', from) + 1);
  };
  const int first = column_after_comma(members.size() / 2);
  const int second = column_after_comma(members.size() / 2 + 3000);
  struct Edit {
    std::string name;
    json range;
    std::string text;
  };
  const std::vector<Edit> edits = {
      {"a semicolon among the members", vandrel::test::protocol_range(line, first, line, first), ";"},
      {"another further on", vandrel::test::protocol_range(line, second + 1, line, second + 1), ";"},
      {"a member erased", vandrel::test::protocol_range(line, second - 3, line, second - 1), ""},
      {"the first semicolon taken back", vandrel::test::protocol_range(line, first, line, first + 1), ""},
  };
  LspSession editor;
  editor.open(uri, text);
  ASSERT_FALSE(settled_diagnostics(editor, uri, 1).is_null());
  int version = 1;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_FALSE(edited_equals_fresh_open(editor, uri, text, ++version, edit.range, edit.text).is_null())
        << "nothing published for the edit";
  }
}

} // namespace
