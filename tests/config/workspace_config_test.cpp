// Include-path settings: defaults, the switches that drop the probe cache,
// path normalisation, PERL5LIB and precedence.
#include "config/settings/workspace_config.hpp"

#include <gtest/gtest.h>

namespace vandrel::config {
namespace {

using Strings = std::vector<std::string>;

TEST(WorkspaceConfigDefaults, HoldEveryDocumentedValue) {
  const WorkspaceConfig w;
  EXPECT_EQ(w.include_paths, (Strings{"lib", ".", "local/lib/perl5"}));
  EXPECT_TRUE(w.perl_args.empty());
  // Unset means that no probe has run yet, which differs from a cached empty list.
  EXPECT_FALSE(w.system_inc_cache);
  EXPECT_FALSE(w.perl_path);
  EXPECT_EQ(w.resolution_timeout_ms, 50u);
  EXPECT_TRUE(w.use_system_inc); // installed modules resolve out of the box
  EXPECT_TRUE(w.use_perl5lib);
  EXPECT_EQ(w.perl5lib_precedence, Perl5libPrecedence::Prepend);
}

TEST(WorkspaceConfigSwitches, OnlyAChangedSwitchDropsTheProbeCache) {
  struct Case { bool system_inc; bool perl5lib; bool cache_kept; };
  // The first row sets both switches to the values they already have, so the cache stays. The
  // other two change one switch each, so each setter has to drop the cache by itself.
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    WorkspaceConfig w;
    w.use_system_inc = true;
    w.system_inc_cache = Strings{"/usr/lib/perl5"};
    w.set_use_system_inc(c.system_inc);
    w.set_use_perl5lib(c.perl5lib);
    EXPECT_EQ(w.system_inc_cache.has_value(), c.cache_kept) << c.system_inc << c.perl5lib;
    EXPECT_EQ(w.use_system_inc, c.system_inc);
    EXPECT_EQ(w.use_perl5lib, c.perl5lib);
  }
}

TEST(IncludePaths, Normalize) {
  struct Case { const char* in; std::optional<std::string> want; };
  // Blank text gives no value, while "./" still names the current directory and gives ".".
  // "A/../B" keeps its "..", since it can differ from "B" when A is a symbolic link. A backslash
  // is an ordinary character here.
  const Case cases[] = {
      {"./A/", "A"}, {"A//B/./C", "A/B/C"}, {"/A/B/", "/A/B"}, {"A/../B", "A/../B"}, {"./", "."}, {".", "."},
      {"  lib  ", "lib"}, {"", std::nullopt}, {" \t ", std::nullopt}, {"/", "/"}, {"~/x", "~/x"},
      {"a\\b", "a\\b"}, {"//x//", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_include_path(c.in), c.want) << '"' << c.in << '"';
}

TEST(IncludePaths, ParsePerl5lib) {
  // Empty entries between colons are dropped, and "D/" normalises to "D", which is already in the
  // list.
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib(":D::D/:E"), (Strings{"D", "E"}));
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib(""), Strings{});
  EXPECT_EQ(WorkspaceConfig::parse_perl5lib("/x/lib: /y ::/x/lib/"), (Strings{"/x/lib", "/y"}));
}

TEST(IncludePaths, EffectiveOrderFollowsPrecedence) {
  WorkspaceConfig w;
  w.include_paths = {"A", "B"};
  const Strings perl5lib{"C", "A"};
  // The first occurrence wins. Prepending gives C, A, A, B, and the second A goes; appending gives
  // A, B, C, A, and the last A goes.
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"C", "A", "B"}));
  w.perl5lib_precedence = Perl5libPrecedence::Append;
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"A", "B", "C"}));
  w.use_perl5lib = false;
  // With the switch off, the list passed in is ignored, whatever the precedence says.
  EXPECT_EQ(w.effective_include_paths(perl5lib), (Strings{"A", "B"}));

  WorkspaceConfig padded;
  padded.include_paths = {"src", " lib ", "", "./src/"}; // kept as the editor sent them
  // Normalising happens when the list is built: " lib " is trimmed, the empty entry is dropped and
  // "./src/" becomes a repeat of "src".
  EXPECT_EQ(padded.effective_include_paths({}), (Strings{"src", "lib"}));
}

TEST(SystemIncOutput, SkipsReferencesDotsAndRepeats) {
  // Covers CR LF line ends, plain and blessed references, padding, a repeat that differs only by
  // its trailing slash, and a last line without a break. The stray byte FF is not valid UTF-8 and
  // comes back as U+FFFD, encoded as EF BF BD.
  const std::string out =
      "/usr/lib/perl5\r\n.\nCODE(0x55d)\nHASH(0x1)\nARRAY(0x2)\nSCALAR(0x3)\nREF(0x4)\nGLOB(0x5)\nIO::File=GLOB(0x6)\n"
      "\n  /opt/lib  \n/usr/lib/perl5/\n/usr/share/perl\xff/x";
  EXPECT_EQ(parse_system_inc_output(out),
            (Strings{"/usr/lib/perl5", "/opt/lib", "/usr/share/perl\xEF\xBF\xBD/x"}));
}

} // namespace
} // namespace vandrel::config
