// Document links: what `use`, `require` and POD lines link to, where each
// link sits, and the targets their resolve computes.
#include "ide/links/document_links.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::links {
namespace {

// Runs compute_links over short Perl and POD texts and compares type, value and range of every
// link, in document order. The later tests cover the second half of the path, where a link's value
// and base URI are turned into a target: a file URI, a POD section fragment or a documentation
// address. Seen leaves out the tooltip and the base URI, which LinksCarryTheirData checks
// separately.
struct Seen {
  LinkType type;
  std::string value;
  base::WireRange range;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(std::string_view text) {
  std::vector<Seen> out;
  for (const auto& l : compute_links("file:///w/lib/My/Mod.pm", text)) out.push_back({l.type, l.value, l.range});
  return out;
}

// Links stay within one line, and the end column is exclusive: Data::Dumper at column 4 ends at
// 16.
base::WireRange on(std::uint32_t line, std::uint32_t s, std::uint32_t e) { return {{line, s}, {line, e}}; }

TEST(DocumentLinks, CodeLines) {
  const auto M = LinkType::Module;
  const auto F = LinkType::File;
  const struct {
    const char* text;
    std::vector<Seen> links;
  } cases[] = {
      {"use strict;\nuse warnings;\nuse lib \"lib\";\nuse Data::Dumper;\n", {{M, "Data::Dumper", on(3, 4, 16)}}},
      {"no Foo::Bar;\nuse parent -norequire, \"Foo\";\nuse base 'Foo';\n", {}},
      {"require Carp;\nrequire Foo::Bar;\n", {{M, "Foo::Bar", on(1, 8, 16)}}},
      {"require \"Foo/Bar.pm\";\n", {{M, "Foo::Bar", on(0, 9, 19)}}},
      {"require 'setup.pl';\n", {{F, "setup.pl", on(0, 9, 17)}}},
      {"use overload '+' => sub {};\nuse Mojo::Base -strict;\n", {{M, "Mojo::Base", on(1, 4, 14)}}},
      // A line inside a string still reads as a `use` line: no syntax here.
      {"my $s = <<EOT;\n    use Foo;\nEOT\n", {{M, "Foo", on(1, 8, 11)}}},
      // Columns count UTF-16 units; a CR before the LF is not in the line.
      {"use Foo; # \xF0\x9F\x98\x80\r\n", {{M, "Foo", on(0, 4, 7)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(c.text), c.links) << c.text;
}

TEST(DocumentLinks, PodReferences) {
  const auto M = LinkType::Module;
  const auto S = LinkType::PodSection;
  const struct {
    const char* text;
    std::vector<Seen> links;
  } cases[] = {
      {"=pod\n\nSee L<Foo::Bar> and L<the manual|Baz::Qux>.\n\n=cut\n",
       {{M, "Foo::Bar", on(2, 6, 14)}, {M, "Baz::Qux", on(2, 22, 41)}}},
      {"=head1 SEE ALSO L<Foo::Bar>\n", {{M, "Foo::Bar", on(0, 18, 26)}}},
      // A section link covers the slash and the name.
      {"=head1 SEE ALSO the section L</DESCRIPTION>\n", {{S, "DESCRIPTION", on(0, 30, 42)}}},
      {"=pod\n\nL</DESCRIPTION> L<Options|/Command line> L</Foo's bar>\n",
       {{S, "DESCRIPTION", on(2, 2, 14)}, {S, "Command line", on(2, 18, 39)}}},
      // perlpod: `L</"name">` is the section `name`, as `L</name>` is.
      {"=pod\n\nL</\"parent\"> L<up|/\"root node\">\n",
       {{S, "parent", on(2, 2, 11)}, {S, "root node", on(2, 15, 30)}}},
      {"=pod\n\nL<|Foo::Bar> L<Foo::Bar/DESCRIPTION> L<perlfunc> L<http://x.org>\n", {}},
      {"=pod\n\nL<warnings> L<strict>\n", {{M, "warnings", on(2, 2, 10)}, {M, "strict", on(2, 14, 20)}}},
      // The document's own package is no link.
      {"package My::Mod;\n=pod\n\nL<My::Mod> L<Other::Mod>\n=cut\npackage Other;\n",
       {{M, "Other::Mod", on(3, 13, 23)}}},
      // No ">": nothing from that point on.
      {"=pod\n\nL<Foo::Bar\n", {}},
      // `=cut` closes POD; an indented `=head1` opens nothing.
      {"=pod\n=cut\nL<Foo::Bar>\n  =head1 L<Foo::Bar>\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(c.text), c.links) << c.text;
}

TEST(DocumentLinks, LinksCarryTheirData) {
  const auto links = compute_links("file:///w/a.pl", "use Data::Dumper;\n=pod\n\nL</SEE ALSO>\n");
  // Both links are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].tooltip, "Open Data::Dumper");
  EXPECT_EQ(links[0].base_uri, "file:///w/a.pl");
  EXPECT_EQ(links[1].tooltip, "Open POD section SEE ALSO");
  EXPECT_EQ(link_type_name(links[1].type), "pod_section");
}

TEST(DocumentLinks, FileTargets) {
  const struct {
    const char* base;
    const char* path;
    std::optional<std::string> target;
  } cases[] = {
      {"file:///w/bin/run.pl", "lib/Setup.pl", "file:///w/bin/lib/Setup.pl"},
      {"file:///w/bin/run.pl", "/opt/x.pl", "file:///opt/x.pl"},
      {"file:///w/bin/run.pl", "C:/perl/x.pl", "file:///C:/perl/x.pl"},
      {"https://example.org/a.pl", "lib/x.pl", std::nullopt},
      {"not a uri", "lib/x.pl", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_file_link_target(c.base, c.path), c.target) << c.path;
  // Backslashes become slashes and doubled separators collapse, except for the leading pair, which
  // marks a network share and must survive.
  EXPECT_EQ(normalize_document_link_file_path("a\\b//c"), "a/b/c");
  EXPECT_EQ(normalize_document_link_file_path("\\\\server\\share"), "//server/share");
  EXPECT_EQ(normalize_document_link_file_path("plain.pl"), "plain.pl");
}

TEST(DocumentLinks, SectionAndModuleTargets) {
  EXPECT_EQ(pod_section_target("file:///w/lib/Foo.pm", "SEE ALSO"), "file:///w/lib/Foo.pm#SEE%20ALSO");
  // An existing fragment is replaced, not extended.
  EXPECT_EQ(pod_section_target("file:///w/lib/Foo.pm#OLD", "NAME"), "file:///w/lib/Foo.pm#NAME");
  EXPECT_TRUE(is_valid_pod_section_fragment("Command line-options_2"));
  // Letters, digits, spaces, "-" and "_" pass in the line above; a dot does not, and neither does
  // an empty name.
  EXPECT_FALSE(is_valid_pod_section_fragment("a.b"));
  EXPECT_FALSE(is_valid_pod_section_fragment(""));
  EXPECT_TRUE(is_well_formed_module_name("Foo::Bar_2"));
  // Each part between "::" has to be there and must not start with a digit, which also rules out
  // version numbers such as 5.010.
  for (const char* bad : {"5.010", "Foo::", "::Foo", "Foo::2x", "Foo Bar", ""})
    EXPECT_FALSE(is_well_formed_module_name(bad)) << bad;
  // Surrounding spaces are trimmed before the name goes into the address. Only the ending is
  // compared, so the host may change without breaking this test.
  EXPECT_TRUE(module_documentation_url(" Foo::Bar ").ends_with("/pod/Foo::Bar"));
}

} // namespace
} // namespace vandrel::ide::links
