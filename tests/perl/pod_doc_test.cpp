// Reading a file's POD into a `PodDoc`: which lines open and close POD, which
// sections are kept, how bodies are collected and rendered, and a whole
// module written the way CPAN modules document themselves.
#include "perl/pod/pod_doc.hpp"
#include "support/file_text.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vandrel::perl {
namespace {

// Feeds POD text to extract_pod and compares the record it returns. A command line opens or closes
// POD and chooses the section, the lines after it gather as that section's body, and the rendered
// body lands in a named field or, for =head2, in the sections map under its title. Most tests hold
// their text inline so that each shows one rule; the last takes a whole module through
// read_fixture, which reads from the pod folder of the test data. The result depends on the text
// alone.
std::string read_fixture(const std::string& name) {
  return test::read_file(std::filesystem::path(VANDREL_TEST_DATA) / "pod" / name);
}

TEST(ExtractPod, NoPodGivesTheEmptyRecord) {
  EXPECT_EQ(extract_pod(""), PodDoc{});
  EXPECT_EQ(extract_pod("package Foo;\nsub new { bless {}, shift }\n1;\n"), PodDoc{});
  // Closing commands and unknown ones do not open POD.
  EXPECT_EQ(extract_pod("=cut\n=back\n=end\n=head1 NAME\n"), PodDoc{});
  EXPECT_EQ(extract_pod("=cut\n\nFoo - bar\n=end x\n"), PodDoc{});
}

TEST(ExtractPod, NameSection) {
  const PodDoc doc = extract_pod("=head1 NAME\n\nFoo::Bar - does things\n\n=cut\n");
  EXPECT_EQ(doc.name, "Foo::Bar - does things");
  // A section that never occurs leaves its field unset, which is different from an empty string.
  EXPECT_FALSE(doc.synopsis);
  EXPECT_TRUE(doc.sections.empty());
}

TEST(ExtractPod, EveryKnownHead1FillsItsField) {
  const PodDoc doc = extract_pod(
      "=head1 NAME\n\nn\n\n=head1 SYNOPSIS\n\ns\n\n=head1 DESCRIPTION\n\nd\n\n=head1 ARGUMENTS\n\na\n\n"
      "=head1 RETURN VALUES\n\nr\n\n=head1 EXAMPLES\n\ne\n\n=head1 SEE ALSO\n\nL<Foo>\n");
  EXPECT_EQ(doc.name, "n");
  EXPECT_EQ(doc.synopsis, "s");
  EXPECT_EQ(doc.description, "d");
  EXPECT_EQ(doc.arguments, "a");
  EXPECT_EQ(doc.return_values, "r");
  EXPECT_EQ(doc.examples, "e");
  // Bodies are stored after rendering, so the link code arrives here as a Markdown link.
  EXPECT_EQ(doc.see_also, "[Foo](perl-module://Foo)");
}

TEST(ExtractPod, TextOutsidePodIsIgnored) {
  const PodDoc doc = extract_pod(
      "=head1 NAME\n\nFoo - first\n\n=cut\n\nsub x { 1 }\nmore code\n\n=pod\n\nloose text\n\n"
      "=head1 SYNOPSIS\n\n  Foo->x;\n");
  // =cut ended NAME, and =pod opens POD again without resuming it. The loose text therefore
  // belongs to no section and must not be added to the name.
  EXPECT_EQ(doc.name, "Foo - first");
  EXPECT_EQ(doc.synopsis, "Foo->x;");
}

TEST(ExtractPod, CutEndsTheSection) {
  const PodDoc doc = extract_pod("=head1 NAME\n\nFoo\n=cut\nnot pod\n=for later\nstill not\n");
  // Neither the text after =cut nor that after =for joins the name, since no heading follows to
  // start a section.
  EXPECT_EQ(doc.name, "Foo");
}

TEST(ExtractPod, OtherHead1BodiesAreDroppedButTheirHead2sKept) {
  const PodDoc doc = extract_pod(
      "=head1 Name\n\nlower case is not NAME\n\n=head1 METHODS\n\nintro\n\n=head2 new\n\nMakes one.\n\n"
      "=head2 C<run>\n\nRuns B<it>.\n");
  EXPECT_FALSE(doc.name);
  // The intro under METHODS has no field to go to, so just the two =head2 bodies are stored.
  // Checking the size first catches a stray key that the lookups below would miss.
  ASSERT_EQ(doc.sections.size(), 2u);
  EXPECT_EQ(doc.sections.at("new"), "Makes one.");
  // Titles are rendered before they become keys.
  EXPECT_EQ(doc.sections.at("run"), "Runs it.");
}

TEST(ExtractPod, DescriptionKeepsItsFirstParagraph) {
  const PodDoc doc =
      extract_pod("=head1 DESCRIPTION\n\nFirst line\nsecond line.\n   \nSecond paragraph.\n\n=cut\n");
  // A line of spaces counts as a paragraph break, just like an empty one.
  EXPECT_EQ(doc.description, "First line\nsecond line.");
  // A body that opens with invisible codes still yields its first text.
  EXPECT_EQ(extract_pod("=head1 DESCRIPTION\n\nX<widget>  \n\nReal text.\n").description, "widget  ");
  // `Z<>` renders to nothing and leaves a blank first paragraph, which is passed over. Blankness
  // is therefore judged on the rendered text, not on the source.
  EXPECT_EQ(extract_pod("=head1 DESCRIPTION\n\nZ<> \n\nReal text.\n").description, "Real text.");
}

TEST(ExtractPod, EmptyBodyKeepsTheEarlierValue) {
  // The second NAME holds only spaces and the second x has no body before =cut. Neither may wipe
  // out the value stored earlier.
  const PodDoc doc = extract_pod("=head1 NAME\n\nFoo\n\n=head1 NAME\n\n  \n\n=head2 x\n\nbody\n\n=head2 x\n\n=cut\n");
  EXPECT_EQ(doc.name, "Foo");
  EXPECT_EQ(doc.sections.at("x"), "body");
  // A repeated title with a body replaces the earlier one.
  EXPECT_EQ(extract_pod("=head2 x\n\none\n\n=head2 x\n\ntwo\n").sections.at("x"), "two");
}

TEST(ExtractPod, ItemsBecomeBullets) {
  // =over and =back leave no visible text of their own; the blank lines around the bullet go when
  // the body is trimmed.
  EXPECT_EQ(extract_pod("=head1 SYNOPSIS\n\n=over\n\n=item Foo\n\n=back\n").synopsis, "- Foo");
  // The item text is trimmed and rendered. Two blank lines follow the first bullet because it
  // brings one of its own and the source has another.
  EXPECT_EQ(extract_pod("=head1 SYNOPSIS\n\n=over 4\n\n=item   B<Foo>  \n\nThe foo.\n\n=item Bar\n\n=back\n").synopsis,
            "- Foo\n\n\nThe foo.\n\n- Bar");
  // A rendered item is not rendered again: escaped codes stay as text.
  EXPECT_EQ(extract_pod("=head1 SYNOPSIS\n\n=item C<IE<lt>textE<gt>> - italic\n").synopsis, "- I<text> - italic");
  // With doubled brackets the single > inside `<=>` does not close the code.
  EXPECT_EQ(extract_pod("=head1 SYNOPSIS\n\n=item C<< $a <=> $b >>\n").synopsis, "- $a <=> $b");
}

TEST(ExtractPod, CommandLinesThatAreDroppedOrKept) {
  const PodDoc doc = extract_pod(
      "=head1 SYNOPSIS\n\nbefore\n=for html <b>gone</b>\n=begin text\n\ninside begin\n\n=end text\n"
      "=encoding utf8\n=head3 Deeper\n=unknown thing\nafter\n");
  // =for goes with its whole line, but =begin and =end lose only their own lines, so the text
  // between them stays. =head3 and unknown commands are kept as written.
  EXPECT_EQ(doc.synopsis, "before\n\ninside begin\n\n=head3 Deeper\n=unknown thing\nafter");
}

TEST(ExtractPod, LineEndings) {
  const PodDoc doc = extract_pod("=head1 NAME\r\n\r\nFoo - crlf\r\n\r\n=head1 SYNOPSIS\r\n\r\n  a\r\n  b\r\n=cut\r\n");
  EXPECT_EQ(doc.name, "Foo - crlf");
  // Trimming works on the body as a whole, not line by line: the first line loses its indent and
  // the second keeps it. The carriage returns go with their line feeds.
  EXPECT_EQ(doc.synopsis, "a\n  b");
  // No final line feed; a lone carriage return is part of the line.
  EXPECT_EQ(extract_pod("=head1 NAME\n\nFoo\rBar").name, "Foo\rBar");
}

TEST(ExtractPod, CommandsAreMatchedAsPrefixesOfRawLines) {
  // Indented commands are text; "=head1NAME" is a head1 titled "NAME".
  EXPECT_EQ(extract_pod("=head1 NAME\n\n  =head1 SYNOPSIS\nx\n").name, "=head1 SYNOPSIS\nx");
  EXPECT_EQ(extract_pod("=head1NAME\n\nFoo\n").name, "Foo");
  // The title is trimmed before it is compared with the known names, so extra spaces on either
  // side do no harm.
  EXPECT_EQ(extract_pod("=head1   NAME  \n\nFoo\n").name, "Foo");
}

TEST(ExtractPod, MalformedInputDegradesToText) {
  const PodDoc doc = extract_pod("=head1 NAME\n\nB<unclosed \xff\n\n=head2 L<\n\nE<0x110000> C<< x\n");
  // The unclosed code runs to the end of the body, and the byte \xff, which is not valid UTF-8,
  // becomes the three-byte replacement character.
  EXPECT_EQ(doc.name, "unclosed \xef\xbf\xbd");
  ASSERT_EQ(doc.sections.size(), 1u);
  // An opener with nothing after it is not a code, so the title stays as the two characters
  // written.
  EXPECT_EQ(doc.sections.begin()->first, "L<");
  // 0x110000 is one past the last Unicode code point, so the entity falls back to its own text.
  // The unclosed `C<<` takes the rest and trims it to x.
  EXPECT_EQ(doc.sections.begin()->second, "0x110000 x");
}

TEST(ExtractPod, CpanStyleModule) {
  const std::string text = read_fixture("Widget.pm");
  // Stops on an empty fixture, which would otherwise show up as a failure in each field below.
  ASSERT_FALSE(text.empty());
  const PodDoc doc = extract_pod(text);

  EXPECT_EQ(doc.name, "Text::Widget - render small text widgets with style");
  // Only the first line has lost its indent; the code lines below keep their four spaces because
  // they lie inside the body.
  EXPECT_EQ(doc.synopsis,
            "use Text::Widget;\n"
            "\n"
            "    my $w = Text::Widget->new( width => 40 );\n"
            "    print $w->render(\"Hello, world\");");
  EXPECT_EQ(doc.description,
            "Text::Widget draws boxed text for terminal programs. It knows about\n"
            "wide characters (eacute, \u263a) and [Text::Wrap](perl-module://Text::Wrap) style wrapping.");
  EXPECT_EQ(doc.arguments, "- * $text - the text to box");
  EXPECT_EQ(doc.return_values, "A list of lines, or an empty list on error.");
  EXPECT_EQ(doc.examples, "my @lines = Text::Widget->new->render('x');");
  EXPECT_EQ(doc.see_also,
            "[Text::Wrap](perl-module://Text::Wrap), [the Unicode FAQ](https://www.unicode.org/faq/), "
            "[perlpod](perl-module://perlpod)");

  // Only =head2 titles become keys. The =head3 in the render section does not count as a fourth.
  ASSERT_EQ(doc.sections.size(), 3u);
  // Blank lines are not merged, so this text also pins how many of them the list commands leave
  // behind. A change in how =over or =item is replaced shows here first.
  EXPECT_EQ(doc.sections.at("new"),
            "my $w = Text::Widget->new(%options);\n"
            "\n"
            "Creates a widget. Options:\n"
            "\n\n\n"
            "- width\n"
            "\n\n"
            "The width in columns, default 80.\n"
            "\n"
            "- border => $style\n"
            "\n\n"
            "One of single, double or none.");
  // The key keeps the inner spaces of the title. A link to a section of the same page has no
  // module name, which is why three slashes stand in a row.
  EXPECT_EQ(doc.sections.at("render( $text )"),
            "Returns the boxed text. See [new](perl-module:///new) and "
            "[perlfunc](perl-module://perlfunc/sprintf).\n"
            "\n\n"
            "<p>Rendered <em>nicely</em> on the web.</p>\n"
            "\n\n"
            "=head3 Return value\n"
            "\n"
            "A string with < and > escaped.");
  // POD after __END__ is still the file's documentation.
  EXPECT_EQ(doc.sections.at("Internals"),
            "Private helpers live in [Text::Widget::Util](perl-module://Text::Widget::Util).");
}

} // namespace
} // namespace vandrel::perl
