// perldoc:// targets, their URIs, and the pages made from local POD or from
// the perldoc program.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"
#include "ide/perldoc/documentation_target.hpp"
#include "ide/perldoc/perldoc_page.hpp"

namespace {

namespace pd = vandrel::ide::perldoc;
using Target = pd::PerlDocumentationTarget;

TEST(DocumentationTarget, FromPerldocUri) {
  struct Case {
    std::string_view uri;
    std::string_view module;
    std::optional<std::string_view> section;
  };
  // Sections are percent-decoded and the hex digits may be lower case: `%4f` is `O`, so
  // `SYN%4fPSIS` reads as `SYNOPSIS`.
  const std::vector<Case> good = {
      {"perldoc://Foo::Bar", "Foo::Bar", std::nullopt},
      {"perldoc://Foo::Bar#SYNOPSIS", "Foo::Bar", "SYNOPSIS"},
      {"perldoc://Foo::Bar#RETURN%20VALUES", "Foo::Bar", "RETURN VALUES"},
      {"perldoc://Foo::Bar#SYN%4fPSIS", "Foo::Bar", "SYNOPSIS"},
      {"perldoc://_Private", "_Private", std::nullopt},
      {"perldoc://Data::Dumper2#new-style_api", "Data::Dumper2", "new-style_api"},
  };
  for (const auto& c : good) {
    const auto target = Target::from_perldoc_uri(c.uri);
    ASSERT_TRUE(target) << c.uri;
    EXPECT_EQ(target->module(), c.module);
    EXPECT_EQ(target->section(), c.section ? std::optional<std::string>(*c.section) : std::nullopt);
    // The round trip compares targets rather than strings, because an escape such as `%4f` need
    // not come back in the same spelling.
    EXPECT_EQ(Target::from_perldoc_uri(target->perldoc_uri()), target) << c.uri;
  }
  // The scheme is matched by case and needs both slashes. A `#` must be followed by a section, and
  // the rules hold for the decoded text too: `%20NAME` fails for its leading space and `%00` for
  // the NUL. Module names take no escapes, so `%3A%3A` does not stand for `::`.
  for (std::string_view bad :
       {"perldoc:/Foo", "PERLDOC://Foo", "perldoc://", "perldoc://#NAME", "perldoc://Foo#", "perldoc://Foo#RETURN VALUES",
        "perldoc://Foo#%20NAME", "perldoc://Foo#A%2", "perldoc://Foo#A%zz", "perldoc://Foo#A#B", "perldoc://Foo#caf%C3%A9",
        "perldoc://Foo%3A%3ABar", "perldoc://Foo/Bar", "perldoc://Foo::", "perldoc://Foo?x=1", "perldoc://2Foo",
        "perldoc://Foo:::Bar", "perldoc://Foo-Bar", "perldoc://Foo#A%00"})
    EXPECT_FALSE(Target::from_perldoc_uri(bad)) << bad;
}

// This route takes plain text, not URI text. Blanks around the module are trimmed, but a section
// with a leading blank is refused. Spaces inside a section are accepted and become `%20` only when
// the URI is printed.
TEST(DocumentationTarget, WithSection) {
  EXPECT_EQ(Target::with_section("  Foo::Bar\t", std::nullopt)->module(), "Foo::Bar");
  EXPECT_FALSE(Target::with_section("Foo", " NAME"));
  EXPECT_FALSE(Target::with_section("Föo", std::nullopt));
  EXPECT_EQ(Target::with_section("Foo", "NAME AND USAGE")->perldoc_uri(), "perldoc://Foo#NAME%20AND%20USAGE");
}

TEST(PerldocPage, UriChecks) {
  using Kind = pd::TextDocumentContentError::Kind;
  // Reduces the result to an error that can be compared. An accepted URI yields the marker message
  // `<target>`, so an unexpected success shows up as a readable mismatch instead of a bad variant
  // access.
  const auto error_of = [](std::string_view uri) {
    const auto checked = pd::check_text_document_content_uri(uri);
    const auto* error = std::get_if<pd::TextDocumentContentError>(&checked);
    return error ? *error : pd::TextDocumentContentError{Kind::InvalidUri, "<target>"};
  };
  EXPECT_EQ(error_of("file:///tmp/x.pm"),
            (pd::TextDocumentContentError{Kind::NotFound, "Unsupported URI scheme or content not found: file:///tmp/x.pm"}));
  EXPECT_EQ(error_of("PERLDOC://Foo").kind, Kind::NotFound);
  for (std::string_view invalid : {"perldoc:Foo", "perldoc://Foo Bar", "://x", "perldoc://", "a b://x"})
    EXPECT_EQ(error_of(invalid), (pd::TextDocumentContentError{Kind::InvalidUri, "Missing or invalid URI"})) << invalid;
  EXPECT_TRUE(std::holds_alternative<Target>(pd::check_text_document_content_uri("perldoc://Foo::Bar#METHODS")));
}

TEST(PerldocPage, RelatedLinksFromPodOnly) {
  // The links in the code comment and after `=cut` lie outside the POD and must not appear.
  // `Foo::Baz` is linked twice but listed once, and the page's link to itself is dropped.
  // `L</SYNOPSIS>` names no module, so it takes the target's. The result is in string order, not
  // text order, which puts `Foo::Bar#SYNOPSIS` first.
  const std::string text = "package Foo::Bar;\n# L<Not::Pod>\n=head1 NAME\n\nFoo::Bar - x\n\nSee L<Foo::Baz>, "
                           "L<the docs|Foo::Baz>, L</SYNOPSIS>,\nL<perlpod>, L<Foo::Bar> and L<Foo::Baz/EXAMPLES>.\n"
                           "L<http://example.com/>\n\n=cut\n\nL<After::Cut>\n";
  const auto target = *Target::with_section("Foo::Bar", std::nullopt);
  EXPECT_EQ(pd::related_perldoc_links(text, target),
            (std::vector<std::string>{"perldoc://Foo::Bar#SYNOPSIS", "perldoc://Foo::Baz",
                                      "perldoc://Foo::Baz#EXAMPLES"}));
}

TEST(PerldocPage, LocalPodPage) {
  const std::string text = "package Foo::Bar;\n1;\n__END__\n\n=head1 NAME\n\nFoo::Bar - does bar\n\n=head1 SYNOPSIS\n\n"
                           "  my $b = Foo::Bar->new;\n\n=head1 METHODS\n\n=head2 new\n\nMakes one.\n\n=cut\n";
  const auto target = *Target::from_perldoc_uri("perldoc://Foo::Bar#METHODS");
  const auto page = pd::render_local_pod_page(target, "/w/lib/Foo/Bar.pm", text);
  ASSERT_TRUE(page);
  // `rfind` with position 0 can match only at the start, so this is a prefix test. The requested
  // section is named in the header but does not narrow the page: `NAME` and `SYNOPSIS` still
  // follow.
  EXPECT_EQ(page->rfind("Workspace virtual perldoc\nModule: Foo::Bar\nSource: /w/lib/Foo/Bar.pm\n\nSection: METHODS"
                        "\n\nNAME\nFoo::Bar - does bar\n\nSYNOPSIS\n",
                        0),
            0u)
      << *page;
  EXPECT_NE(page->find("\n\nMETHOD new\nMakes one."), std::string::npos) << *page;
  EXPECT_FALSE(pd::render_local_pod_page(target, "/w/x.pm", "package X;\n1;\n"));
}

TEST(PerldocPage, LocalPodBeforeThePerldocProgram) {
  const auto target = *Target::with_section("warnings", std::nullopt);
  // Counts the calls of the runner, to show that local POD keeps the program from being started at
  // all.
  int runs = 0;
  const auto runner = [&](const Target&) {
    ++runs;
    return pd::PerldocRun{"NAME\n    warnings\n", std::nullopt};
  };
  const pd::LocalModuleFile local{"/lib/warnings.pm", "=head1 NAME\n\nwarnings - x\n\n=cut\n"};
  // The `strict` link comes first on a page for `warnings`, whichever source supplies the body.
  EXPECT_EQ(pd::perldoc_page_text(target, local, runner).text,
            std::optional<std::string>("Related virtual perldoc:\n- perldoc://strict\n\nWorkspace virtual perldoc\n"
                                       "Module: warnings\nSource: /lib/warnings.pm\n\nNAME\nwarnings - x"));
  EXPECT_EQ(runs, 0);
  // A local file without POD does not end the search. The runner's text is then used as it is,
  // without the module and source header.
  const pd::LocalModuleFile no_pod{"/lib/warnings.pm", "package warnings;\n1;\n"};
  EXPECT_EQ(pd::perldoc_page_text(target, no_pod, runner).text,
            std::optional<std::string>("Related virtual perldoc:\n- perldoc://strict\n\nNAME\n    warnings\n"));
  EXPECT_EQ(runs, 1);
  const auto failing = [](const Target&) { return pd::PerldocRun{std::nullopt, "Failed to run perldoc: x"}; };
  // With neither a local file nor program output there is no text, and the runner's warning is
  // handed on to the caller.
  const auto none = pd::perldoc_page_text(target, std::nullopt, failing);
  EXPECT_FALSE(none.text);
  EXPECT_EQ(none.warning, std::optional<std::string>("Failed to run perldoc: x"));
}

TEST(PerldocPage, PerldocProgram) {
  const auto env = vandrel::config::Environment::from_process();
  const vandrel::config::WorkspaceConfig config;
  const auto strict = *Target::with_section("strict", std::nullopt);
  const auto run = pd::run_perldoc(strict, config, std::filesystem::temp_directory_path(), env);
  // An absent or failing `perldoc` depends on the machine, so it skips the test rather than
  // failing it.
  if (!run.text) GTEST_SKIP() << "perldoc cannot show strict here: " << run.warning.value_or("non-zero exit");
  const std::string page = pd::with_pragma_cross_link(strict, *run.text);
  EXPECT_EQ(page.rfind("Related virtual perldoc:\n- perldoc://warnings\n\nNAME\n    strict - Perl pragma to restrict "
                       "unsafe constructs",
                       0),
            0u)
      << page.substr(0, 200);
  // Reached only after `strict` was shown, so a missing text here comes from the unknown module
  // and not from a missing program.
  const auto unknown = *Target::with_section("No::Such::Module::Anywhere", std::nullopt);
  EXPECT_FALSE(pd::run_perldoc(unknown, config, std::filesystem::temp_directory_path(), env).text);
}

} // namespace
