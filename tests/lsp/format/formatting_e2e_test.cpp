// End-to-end: the formatting requests and formatting on save, through the
// real binary: the native engine's re-spacing and the lines it keeps, its
// refusals, the whitespace options, perltidy's own output and the request
// errors. Cases about the options use statements the line engine does not
// recognise (`print` without parentheses), so only the options act on them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"
#include "tools/child_process.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using vandrel::test_support::TempDir;

using vandrel::test::LspSession;
using vandrel::test::plain_initialize;

// Settings pushed under "perl.formatting".
void format_settings(LspSession& s, const json& formatting) {
  s.push_settings({{"perl", {{"formatting", formatting}}}});
}

json range(int l1, int c1, int l2, int c2) { return vandrel::test::protocol_range(l1, c1, l2, c2); }
json edit(int l1, int c1, int l2, int c2, const std::string& text) {
  return {{"range", range(l1, c1, l2, c2)}, {"newText", text}};
}
json result(const json& value) { return {{"result", value}}; }
json error(int code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}, {"data", nullptr}}}};
}

const json kTrimAll = {{"tabSize", 4},
                       {"insertSpaces", true},
                       {"trimTrailingWhitespace", true},
                       {"insertFinalNewline", true},
                       {"trimFinalNewlines", true}};

const std::string kUri = "file:///w/lib/Format.pm";

json doc_params(const json& options = kTrimAll) {
  return {{"textDocument", {{"uri", kUri}}}, {"options", options}};
}

TEST(FormattingE2E, AdvertisedUnlessSwitchedOff) {
  {
    LspSession s;
    const auto& caps = s.initialize_result["result"]["capabilities"];
    EXPECT_EQ(caps["documentFormattingProvider"], true);
    EXPECT_EQ(caps["documentRangeFormattingProvider"], (json{{"rangesSupport", true}}));
  }
  LspSession s(json{{"capabilities", json::object()},
                    {"initializationOptions", {{"disabledFeatures", {"lsp.formatting", "lsp.ranges_formatting"}}}}});
  const auto& caps = s.initialize_result["result"]["capabilities"];
  EXPECT_FALSE(caps.contains("documentFormattingProvider"));
  EXPECT_FALSE(caps.contains("documentRangeFormattingProvider"));
  const auto not_advertised = error(-32601, "Method not advertised in server capabilities");
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), not_advertised);
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", doc_params()), not_advertised);
}

TEST(FormattingE2E, NativeDocumentFormatting) {
  LspSession s;
  s.open(kUri, "print 1;   \n\n\n", 7);
  // The whitespace options: one edit over the whole old text.
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(json::array({edit(0, 0, 3, 0, "print 1;\n")})));
  // Options that cannot be read give the defaults (no whitespace flags):
  // tabSize 8 without insertSpaces, a string flag, a fractional tab size.
  for (const json& bad : {json{{"tabSize", 8}, {"trimTrailingWhitespace", true}},
                          json{{"tabSize", 4}, {"insertSpaces", true}, {"trimFinalNewlines", "yes"}},
                          json{{"tabSize", 4.5}, {"insertSpaces", true}, {"trimFinalNewlines", true}}}) {
    EXPECT_EQ(s.reply("textDocument/formatting", doc_params(bad)), result(json::array())) << bad.dump();
  }
  // Null flags are absent flags; the others still apply.
  EXPECT_EQ(s.reply("textDocument/formatting",
                      doc_params({{"tabSize", 2}, {"insertSpaces", false}, {"trimTrailingWhitespace", nullptr},
                                  {"trimFinalNewlines", true}})),
            result(json::array({edit(0, 0, 3, 0, "print 1;   ")})));

  // Version checks: older than the open document is refused, newer or
  // unreadable is not.
  auto versioned = [](const json& version) {
    return json{{"textDocument", {{"uri", kUri}, {"version", version}}}, {"options", kTrimAll}};
  };
  EXPECT_EQ(s.reply("textDocument/formatting", versioned(6)), error(-32801, "Document changed before request executed"));
  for (const json& v : {json(7), json(8), json(6.5), json("6"), json(int64_t{1} << 40)})
    EXPECT_EQ(s.reply("textDocument/formatting", versioned(v)), result(json::array({edit(0, 0, 3, 0, "print 1;\n")})))
        << v.dump();
}

// A module the native engine partly re-spaces: module lines, a declaration
// and a one-line block it expands; the lines of a multi-line string and a
// statement it does not recognise stay as written.
const std::string kMixed = "use strict ;\n"                  // 0
                           "use List::Util ('max','min');\n" // 1
                           "my $x=1;\n"                      // 2
                           "my $s = \"first\n"              // 3
                           "my $y=2;\n"                      // 4
                           "\";\n"                          // 5
                           "if($x){print(\"x\");}\n"       // 6
                           "print $s;\n";                   // 7

std::string mixed_formatted(const std::string& unit) {
  return "use strict;\n"
         "use List::Util('max', 'min');\n"
         "my $x = 1;\n"
         "my $s = \"first\n"
         "my $y=2;\n"
         "\";\n"
         "if ($x) {\n" +
         unit + "print(\"x\");\n"
         "}\n"
         "print $s;\n";
}

// The edits of kMixed formatted: the two runs of lines that change, whole
// lines with their breaks; the string's lines and the last stay untouched.
json mixed_edits(const std::string& unit) {
  return json::array({edit(0, 0, 3, 0, "use strict;\nuse List::Util('max', 'min');\nmy $x = 1;\n"),
                      edit(6, 0, 7, 0, "if ($x) {\n" + unit + "print(\"x\");\n}\n")});
}

TEST(FormattingE2E, TabSizesOutOfRangeAreTakenAsTheNearestBound) {
  LspSession s;
  s.open(kUri, "if ($x) {\nprint 1;\n}\nsub f { return 1; }\n", 1);
  const auto format = [&](const json& tab) {
    return s.reply("textDocument/formatting", doc_params({{"tabSize", tab}, {"insertSpaces", true}}));
  };
  struct Case {
    json tab;
    int bound;
  };
  const Case cases[] = {{1000000000, 64}, {json(18446744073709551615ull), 64}, {65, 64}, {0, 1}, {-1, 1}};
  for (const auto& c : cases) {
    const json answer = format(c.tab);
    ASSERT_TRUE(answer.contains("result")) << c.tab.dump() << " " << answer.dump();
    EXPECT_EQ(answer, format(c.bound)) << c.tab.dump();
  }
}

TEST(FormattingE2E, NativeEngineReSpacesWhatItRecognises) {
  LspSession s;
  s.open(kUri, kMixed);
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(mixed_edits("    ")));
  // The body of the expanded block is indented by the editor's tab size.
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params({{"tabSize", 2}, {"insertSpaces", true}})),
            result(mixed_edits("  ")));
  // Saving formats the same way, with its own defaults.
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", kUri}}}, {"reason", 1}}),
            result(mixed_edits("    ")));
  // The edits rebuild the formatted text.
  EXPECT_EQ(vandrel::test::apply_text_edits(kMixed, mixed_edits("    ")), mixed_formatted("    "));

  auto ranged = [](const json& r) { return json{{"textDocument", {{"uri", kUri}}}, {"range", r}, {"options", kTrimAll}}; };
  // A range over the string: the lines around it change, its own do not.
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(range(2, 0, 6, 1))),
            result(json::array({edit(2, 0, 3, 0, "my $x = 1;\n"),
                                edit(6, 0, 7, 0, "if ($x) {\n    print(\"x\");\n}\n")})));
  // A range inside the string: nothing.
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(range(4, 0, 4, 8))), result(json::array()));
}

TEST(FormattingE2E, RefusalsAndRequestErrors) {
  LspSession s;
  // Texts the native formatter refuses get no edits, not even whitespace ones.
  s.open(kUri, "my @w = qw(a b);   \n\n");
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(json::array()));
  s.open("file:///w/broken.pl", "my $x = ;   \n");
  EXPECT_EQ(s.reply("textDocument/formatting", {{"textDocument", {{"uri", "file:///w/broken.pl"}}}, {"options", kTrimAll}}),
            result(json::array()));

  const std::string closed = "file:///w/not-open.pl";
  const auto not_open = error(-32600, "Document not open: " + closed);
  EXPECT_EQ(s.reply("textDocument/formatting", {{"textDocument", {{"uri", closed}}}}), not_open);
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", {{"textDocument", {{"uri", closed}}}, {"range", range(0, 0, 1, 0)}}),
            not_open);
  EXPECT_EQ(s.reply("textDocument/rangesFormatting",
                      {{"textDocument", {{"uri", closed}}}, {"ranges", json::array({range(0, 0, 1, 0)})}}),
            not_open);

  const auto no_uri = error(-32602, "Missing required parameter: textDocument.uri");
  for (const char* method : {"textDocument/formatting", "textDocument/rangeFormatting", "textDocument/rangesFormatting"}) {
    EXPECT_EQ(s.reply(method, {{"textDocument", {{"uri", 42}}}}), no_uri) << method;
    EXPECT_EQ(s.reply(method, nullptr), result(json::array())) << method;
  }
}

TEST(FormattingE2E, RangeAndRangesFormatting) {
  LspSession s;
  s.open(kUri, "my $a=1;\nprint 1 if $a =~ /x/;\nmy $b=2;  \nmy $c = 3;\t\n");
  // The pattern on line 1 blocks the whole document and ranges over it, not
  // the other ranges: their lines are re-spaced one by one, each statement
  // rebuilt without the blanks after its ";".
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(json::array()));
  auto ranged = [](const json& r) { return json{{"textDocument", {{"uri", kUri}}}, {"range", r}, {"options", kTrimAll}}; };
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(range(0, 0, 1, 4))), result(json::array()));
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(range(2, 0, 3, 1))),
            result(json::array({edit(2, 0, 4, 0, "my $b = 2;\nmy $c = 3;\n")})));
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(range(4, 0, 9, 0))), result(json::array()));
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", {{"textDocument", {{"uri", kUri}}}}),
            error(-32602, "Missing required parameter: range.start.line"));
  json too_far = range(0, 0, 1, 0);
  too_far["end"]["character"] = 4294967296;
  EXPECT_EQ(s.reply("textDocument/rangeFormatting", ranged(too_far)),
            error(-32602, "range.end.character exceeds u32::MAX"));

  auto listed = [](const json& ranges) {
    return json{{"textDocument", {{"uri", kUri}}}, {"ranges", ranges}, {"options", kTrimAll}};
  };
  // Each range sees the text as received; edits come in range order.
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", listed({range(3, 0, 3, 1), range(0, 0, 0, 3)})),
            result(json::array({edit(3, 0, 4, 0, "my $c = 3;\n"), edit(0, 0, 1, 0, "my $a = 1;\n")})));
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", listed(json::array())), result(json::array()));
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", {{"textDocument", {{"uri", kUri}}}, {"ranges", "all"}}),
            error(-32602, "Missing required parameter: ranges"));
  // The first bad field answers, even after a range that produced edits.
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", listed({range(0, 0, 0, 3), {{"start", {{"line", 1}, {"character", 0}}}}})),
            error(-32602, "Missing ranges[1].end.line"));
  EXPECT_EQ(s.reply("textDocument/rangesFormatting",
                      listed({{{"start", {{"line", 4294967296}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 0}}}}})),
            error(-32602, "ranges[0].start.line exceeds u32::MAX"));
  EXPECT_EQ(s.reply("textDocument/rangesFormatting",
                      listed({{{"start", {{"line", 0}, {"character", -1}}}, {"end", {{"line", 1}, {"character", 0}}}}})),
            error(-32602, "Missing ranges[0].start.character"));
}

TEST(FormattingE2E, SwitchedOffOrOffEngineAnswersEmpty) {
  LspSession s;
  s.open(kUri, "my $x = 1;   \n");
  for (const json& formatting : {json{{"enabled", false}}, json{{"enabled", true}, {"engine", " Disabled "}}}) {
    format_settings(s, formatting);
    for (const char* method : {"textDocument/formatting", "textDocument/rangeFormatting", "textDocument/rangesFormatting"}) {
      EXPECT_EQ(s.reply(method, doc_params()), result(json::array())) << method;
      EXPECT_EQ(s.reply(method, nullptr), result(json::array())) << method;
      // The parameters are not even read.
      EXPECT_EQ(s.reply(method, {{"textDocument", 1}}), result(json::array())) << method;
    }
  }
  format_settings(s, {{"engine", "native"}});
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(json::array({edit(0, 0, 1, 0, "my $x = 1;\n")})));
}

TEST(FormattingE2E, TimeoutSettings) {
  LspSession s;
  s.open(kUri, "my $x = 1;   \n");
  // An unreadable time-out leaves the default in place.
  format_settings(s, {{"timeoutSecs", "ten"}});
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()), result(json::array({edit(0, 0, 1, 0, "my $x = 1;\n")})));
  // Zero: the formatter is not built, and the request says why.
  format_settings(s, {{"timeoutSecs", 0}});
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()),
            error(-32603, "Formatting failed: timeout_secs must be greater than zero"));
  EXPECT_EQ(s.reply("textDocument/rangesFormatting", {{"textDocument", {{"uri", kUri}}}, {"ranges", {range(0, 0, 0, 1)}}}),
            error(-32603, "Range formatting failed: timeout_secs must be greater than zero"));
  // A document that is not open still answers as not open.
  EXPECT_EQ(s.reply("textDocument/formatting", {{"textDocument", {{"uri", "file:///w/none.pl"}}}}),
            error(-32600, "Document not open: file:///w/none.pl"));
  // Saving formats with a formatter of its own, unaffected.
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", kUri}}}, {"reason", 1}}),
            result(json::array({edit(0, 0, 1, 0, "my $x = 1;\n")})));
}

class PerltidyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/perltidy")) GTEST_SKIP() << "perltidy is not installed (scripts/setup-deps installs it)";
  }
  TempDir home_;
};

TEST_F(PerltidyE2E, ExternalEngineWithAProfile) {
  LspSession s(plain_initialize(), {{"HOME", home_.path().string()}});
  const std::string profile = home_.write("tidyrc", "-i=2\n-l=60\n");
  format_settings(s, {{"engine", "PerlTidy"}, {"profile", profile}});
  s.open(kUri, "sub f{\nif($x){\nreturn 1;\n}\n}\n");
  // perltidy -st -se --profile=<profile>, checked by running it by hand.
  EXPECT_EQ(s.reply("textDocument/formatting", doc_params()),
            result(json::array({edit(0, 0, 4, 0, "sub f {\n  if ($x) {\n    return 1;\n  }\n")})));
  // A range: its whole lines, joined, and perltidy's final line feed
  // dropped; of them, the ones that change.
  s.open("file:///w/r.pl", "my $a = 1;\nif($x){\nprint 1;\n}\nmy $b=2;\n");
  EXPECT_EQ(s.reply("textDocument/rangeFormatting",
                      {{"textDocument", {{"uri", "file:///w/r.pl"}}}, {"range", range(1, 3, 3, 0)}, {"options", kTrimAll}}),
            result(json::array({edit(1, 0, 3, 0, "if ($x) {\n  print 1;\n")})));
  // Already tidy: no edits.
  s.open("file:///w/tidy.pl", "sub f {\n  return 1;\n}\n");
  EXPECT_EQ(s.reply("textDocument/formatting", {{"textDocument", {{"uri", "file:///w/tidy.pl"}}}, {"options", kTrimAll}}),
            result(json::array()));

  // perltidy's complaints reach the editor as its error.
  s.open("file:///w/bad.pl", "sub f{\n");
  auto bad = s.reply("textDocument/formatting", {{"textDocument", {{"uri", "file:///w/bad.pl"}}}});
  EXPECT_EQ(bad["error"]["code"], -32603);
  EXPECT_EQ(bad["error"]["data"], (json{{"error_kind", "perltidy_error"}}));
  EXPECT_EQ(bad["error"]["message"].get<std::string>().rfind("Formatting failed: perltidy error (check Perl syntax): ", 0), 0u)
      << bad;
  format_settings(s, {{"extraArgs", {"--bogus-option"}}});
  auto rejected = s.reply("textDocument/rangesFormatting",
                            {{"textDocument", {{"uri", kUri}}}, {"ranges", {range(0, 0, 1, 0)}}});
  EXPECT_EQ(rejected["error"]["data"], (json{{"error_kind", "perltidy_error"}}));
  const std::string message = rejected["error"]["message"];
  EXPECT_EQ(message.rfind("Range formatting failed for range 0: perltidy error (check Perl syntax): ", 0), 0u) << message;
  EXPECT_NE(message.find("bogus-option"), std::string::npos) << message;
}

// What `perl -MO=Deparse` makes of a file: the code as perl compiled it,
// with hash order fixed so that two runs list stubs alike.
std::string deparsed(const fs::path& file) {
  vandrel::tools::ChildCommand command;
  command.program = "/usr/bin/perl";
  command.args = {"-MO=Deparse", file.string()};
  command.env = {{"PATH", "/usr/bin:/bin"}, {"PERL_HASH_SEED", "0"}, {"PERL_PERTURB_KEYS", "0"}};
  command.working_dir = file.parent_path();
  const auto run = vandrel::tools::run_child(command, std::chrono::seconds(60));
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  return run.stdout_text;
}

// Without any profile (none in the root, HOME or PERLTIDY), the installed
// perltidy formats a real module with the settings' options: edits, the
// result stays as it is when formatted again, and perl compiles it to the
// same code.
TEST_F(PerltidyE2E, FormatsARealModuleWithoutAProfile) {
  const fs::path module = "/usr/share/perl5/Mojo/DOM.pm";
  if (!fs::exists(module)) GTEST_SKIP() << module << " is not installed (libmojolicious-perl)";
  std::ifstream in(module, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LspSession s(plain_initialize(),
               {{"HOME", home_.path().string()}, {"PERLTIDY", (home_.path() / "none").string()}});
  format_settings(s, {{"engine", "perltidy"}, {"timeoutSecs", 120}});
  const json options = {{"tabSize", 4}, {"insertSpaces", true}};
  s.open("file:///w/lib/Mojo/DOM.pm", original);
  const json first = s.reply("textDocument/formatting",
                             {{"textDocument", {{"uri", "file:///w/lib/Mojo/DOM.pm"}}}, {"options", options}});
  ASSERT_TRUE(first.contains("result")) << first.dump();
  ASSERT_FALSE(first["result"].empty());
  const std::string formatted = vandrel::test::apply_text_edits(original, first["result"]);
  EXPECT_NE(formatted, original);
  EXPECT_EQ(formatted.find('\t'), std::string::npos) << "insertSpaces: no tabs";

  s.open("file:///w/lib/Mojo/DOM2.pm", formatted);
  EXPECT_EQ(s.reply("textDocument/formatting",
                    {{"textDocument", {{"uri", "file:///w/lib/Mojo/DOM2.pm"}}}, {"options", options}}),
            result(json::array()));

  const fs::path copy = home_.write("Formatted.pm", formatted);
  EXPECT_EQ(deparsed(copy), deparsed(module));
}

TEST_F(PerltidyE2E, PerltidyMissingFromTheSearchPath) {
  LspSession s(plain_initialize(), {{"PATH", (home_.path() / "no-bin").string()}, {"HOME", home_.path().string()}});
  format_settings(s, {{"engine", "external-perltidy"}});
  s.open(kUri, "my $x = 1;   \n\n");
  auto missing = s.reply("textDocument/formatting", doc_params());
  EXPECT_EQ(missing["error"]["code"], -32603);
  EXPECT_EQ(missing["error"]["data"], (json{{"error_kind", "perltidy_not_found"}}));
  const std::string message = missing["error"]["message"];
  EXPECT_EQ(message.rfind("Formatting failed: perltidy not found: ", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with("\n\nTo install perltidy:\n  - Recommended: cpanm Perl::Tidy\n  - CPAN: cpan Perl::Tidy\n"
                                "  - Debian/Ubuntu: apt-get install perltidy\n  - RedHat/Fedora: yum install perltidy\n"
                                "  - macOS: brew install perltidy\n  - Windows: cpanm Perl::Tidy"))
      << message;
  // Saving never runs perltidy: the native formatter serves it.
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", kUri}}}}),
            result(json::array({edit(0, 0, 2, 0, "my $x = 1;\n")})));
}

TEST(WillSaveFormattingE2E, FormatsOnlyWhenTheSettingsAllowIt) {
  LspSession s;
  s.open(kUri, "print 1;   \n\n");
  auto will_save = [&](const json& extra = json::object()) {
    json params = {{"textDocument", {{"uri", kUri}}}, {"reason", 1}};
    params.update(extra);
    return s.reply("textDocument/willSaveWaitUntil", params);
  };
  // The defaults: trailing blanks cut, exactly one final line feed.
  const auto formatted = result(json::array({edit(0, 0, 2, 0, "print 1;\n")}));
  EXPECT_EQ(will_save(), formatted);
  // The editor's own options when it sends them; unreadable ones give the defaults.
  EXPECT_EQ(will_save({{"options", {{"tabSize", 2}, {"insertSpaces", true}}}}), result(json::array()));
  EXPECT_EQ(will_save({{"options", {{"tabSize", 2}, {"insertSpaces", true}, {"trimTrailingWhitespace", true}}}}),
            result(json::array({edit(0, 0, 1, 0, "print 1;\n")})));
  EXPECT_EQ(will_save({{"options", {{"insertSpaces", true}}}}), formatted);
  // The test runner's switch plays no part.
  s.notify("workspace/didChangeConfiguration", {{"settings", {{"perl", {{"testRunner", {{"enabled", false}}}}}}}});
  EXPECT_EQ(will_save(), formatted);
  // Formatting switched off, or its engine off: the text is saved as it is.
  format_settings(s, {{"enabled", false}});
  EXPECT_EQ(will_save(), result(json::array()));
  format_settings(s, {{"enabled", true}, {"engine", "off"}});
  EXPECT_EQ(will_save(), result(json::array()));
  format_settings(s, {{"engine", "compat"}});
  EXPECT_EQ(will_save(), formatted);
  // Never null: not open, unparsable, no params.
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", "file:///w/closed.pl"}}}}),
            result(json::array()));
  s.open("file:///w/broken.pl", "my $x = ;   \n");
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", "file:///w/broken.pl"}}}}),
            result(json::array()));
  EXPECT_EQ(s.reply("textDocument/willSaveWaitUntil", nullptr), result(json::array()));
}

} // namespace
