// Include-path settings: defaults, the `perl.workspace` reader, path
// normalisation, PERL5LIB and precedence.
#include "config/settings/workspace_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::config {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

WorkspaceConfig applied_workspace(const char* perl_json) {
  WorkspaceConfig w;
  w.update_from_value(json::parse(perl_json));
  return w;
}

TEST(WorkspaceConfigDefaults, HoldEveryDocumentedValue) {
  const WorkspaceConfig w;
  EXPECT_EQ(w.include_paths, (Strings{"lib", ".", "local/lib/perl5"}));
  EXPECT_TRUE(w.perl_args.empty());
  EXPECT_FALSE(w.system_inc_cache);
  EXPECT_FALSE(w.perl_path);
  EXPECT_EQ(w.resolution_timeout_ms, 50u);
  EXPECT_FALSE(w.use_system_inc);
  EXPECT_TRUE(w.use_perl5lib);
  EXPECT_EQ(w.perl5lib_precedence, Perl5libPrecedence::Prepend);
}

TEST(WorkspaceConfigUpdate, ReadsOnlyTheWorkspaceObject) {
  const WorkspaceConfig defaults;
  const char* unchanged[] = {
      "null", "{}", R"({"workspace": true})", R"({"includePaths": ["x"]})",
      R"({"workspace": {"resolutionTimeout": -5}})", R"({"workspace": {"resolutionTimeout": 12.5}})",
      R"({"workspace": {"perl5libPrecedence": "Append"}})", R"({"workspace": {"perl5libPrecedence": " append"}})",
      R"({"workspace": {"useSystemInc": "true", "usePerl5lib": 0, "includePaths": "lib"}})",
  };
  for (const char* text : unchanged) EXPECT_EQ(applied_workspace(text), defaults) << text;

  const WorkspaceConfig w = applied_workspace(R"({"workspace": {"includePaths": ["src", 3, " lib ", ""],
      "useSystemInc": true, "resolutionTimeout": 0, "usePerl5lib": false, "perl5libPrecedence": "append"}})");
  EXPECT_EQ(w.include_paths, (Strings{"src", " lib ", ""}));
  EXPECT_TRUE(w.use_system_inc);
  EXPECT_EQ(w.resolution_timeout_ms, 0u);
  EXPECT_FALSE(w.use_perl5lib);
  EXPECT_EQ(w.perl5lib_precedence, Perl5libPrecedence::Append);
  EXPECT_EQ(applied_workspace(R"({"workspace": {"includePaths": [1, null]}})").include_paths, Strings{});
}

TEST(WorkspaceConfigUpdate, OnlyAChangedSwitchDropsTheProbeCache) {
  struct Case { const char* settings; bool cache_kept; };
  const Case cases[] = {
      {R"({"workspace": {"useSystemInc": true}})", true},   // same value
      {R"({"workspace": {"useSystemInc": false}})", false},
      {R"({"workspace": {"usePerl5lib": true}})", true},
      {R"({"workspace": {"usePerl5lib": false}})", false},
      {R"({"workspace": {"includePaths": ["x"], "resolutionTimeout": 9, "perl5libPrecedence": "append"}})", true},
  };
  for (const auto& c : cases) {
    WorkspaceConfig w;
    w.use_system_inc = true;
    w.system_inc_cache = Strings{"/usr/lib/perl5"};
    w.update_from_value(json::parse(c.settings));
    EXPECT_EQ(w.system_inc_cache.has_value(), c.cache_kept) << c.settings;
  }
}

TEST(IncludePaths, Normalize) {
  struct Case { const char* in; std::optional<std::string> want; };
  const Case cases[] = {
      {"./A/", "A"}, {"A//B/./C", "A/B/C"}, {"/A/B/", "/A/B"}, {"A/../B", "A/../B"}, {"./", "."}, {".", "."},
      {"  lib  ", "lib"}, {"", std::nullopt}, {" \t ", std::nullopt}, {"/", "/"}, {"~/x", "~/x"},
      {"a\\b", "a\\b"}, {"//x//", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_include_path(c.in), c.want) << '"' << c.in << '"';
}

TEST(IncludePaths, ParsePerl5lib) {
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib(":D::D/:E"), (Strings{"D", "E"}));
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib(""), Strings{});
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib("/x/lib: /y ::/x/lib/"), (Strings{"/x/lib", "/y"}));
}

TEST(IncludePaths, EffectiveOrderFollowsPrecedence) {
  WorkspaceConfig w;
  w.include_paths = {"A", "B"};
  const Strings perl5lib{"C", "A"};
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"C", "A", "B"}));
  w.perl5lib_precedence = Perl5libPrecedence::Append;
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"A", "B", "C"}));
  w.use_perl5lib = false;
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"A", "B"}));

  WorkspaceConfig padded;
  padded.update_from_value(json::parse(R"({"workspace": {"includePaths": ["src", 3, " lib ", "", "./src/"]}})"));
  EXPECT_EQ(padded.effective_include_paths({}), (Strings{"src", "lib"}));
}

TEST(SystemIncOutput, SkipsReferencesDotsAndRepeats) {
  const std::string out =
      "/usr/lib/perl5\r\n.\nCODE(0x55d)\nHASH(0x1)\nARRAY(0x2)\nSCALAR(0x3)\nREF(0x4)\nGLOB(0x5)\nIO::File=GLOB(0x6)\n"
      "\n  /opt/lib  \n/usr/lib/perl5/\n/usr/share/perl\xff/x";
  EXPECT_EQ(parse_system_inc_output(out),
            (Strings{"/usr/lib/perl5", "/opt/lib", "/usr/share/perl\xEF\xBF\xBD/x"}));
}

} // namespace
} // namespace vandrel::config
