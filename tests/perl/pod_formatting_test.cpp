// POD formatting codes rendered as Markdown-flavoured text: plain codes,
// multi-bracket codes, entities, links (module, section and web targets),
// the escapers, the nesting limit and malformed input.
#include "perl/pod/pod_formatting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vandrel::perl {
namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class PodCodes : public testing::TestWithParam<Case> {};

TEST_P(PodCodes, Renders) {
  EXPECT_EQ(strip_pod_formatting_depth(GetParam().input, 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PlainCodes, PodCodes,
    testing::Values(Case{"plain text", "plain text"}, Case{"B<bold> and I<italic>", "bold and italic"},
                    Case{"C<code>, F<file.txt>, S<no break>", "code, file.txt, no break"},
                    Case{"X<index entry>term", "index entryterm"}, Case{"a Z<>b", "a b"},
                    Case{"B<I<nested> C<codes>>", "nested codes"},
                    // No word-boundary test: the X is copied, B<y> is a code.
                    Case{"XB<y>", "Xy"},
                    // Lower-case letters and other capitals open nothing.
                    Case{"b<x> A<y> Q<z>", "b<x> A<y> Q<z>"},
                    // Brackets inside single-bracket codes must balance.
                    Case{"C<$a<b>> rest", "$a<b> rest"}, Case{"C<1 > 0>", "1  0>"},
                    // Unclosed codes take the rest of the text; a bare opener at the end stays.
                    Case{"B<x", "x"}, Case{"see B<", "see B<"}, Case{"I<a B<b", "a b"},
                    // Two brackets open a code even with nothing after them.
                    Case{"B<<", ""}));

INSTANTIATE_TEST_SUITE_P(
    MultiBracket, PodCodes,
    testing::Values(Case{"C<< $a <=> $b >>", "$a <=> $b"}, Case{"C<<< a >> b >>>", "a >> b"},
                    Case{"C<<  \t $x->[0] \n >>", "$x->[0]"}, Case{"C<<>>", ""},
                    // The content still renders its own codes.
                    Case{"C<< B<x> >>", "x"},
                    // Unclosed: the content runs to the end and is trimmed.
                    Case{"C<< open  ", "open"}, Case{"C<<<< a >>> b", "a >>> b"}));

INSTANTIATE_TEST_SUITE_P(
    Entities, PodCodes,
    testing::Values(Case{"E<lt>E<gt>E<amp>E<sol>E<quot>E<apos>E<verbar>", "<>&/\"'|"},
                    Case{"E<65>E<0101>E<0x41>E<0X41>E<+65>", "AAAAA"}, Case{"E<233>", "\u00e9"},
                    Case{"E<0x1F600>", "\U0001F600"}, Case{"x E<> y", "x  y"},
                    // Unknown names, bad digits, overflow and non-scalars fall back to the text.
                    Case{"E<eacute>", "eacute"}, Case{"E<-65>", "-65"}, Case{"E<0x110000>", "0x110000"},
                    Case{"E<0xD800>", "0xD800"}, Case{"E<099>", "099"}, Case{"E<0x>", "0x"},
                    Case{"E<4294967296>", "4294967296"}, Case{"E<+>", "+"},
                    // The entity content is not rendered.
                    Case{"E<B<x>>", "B<x>"}));

INSTANTIATE_TEST_SUITE_P(
    Links, PodCodes,
    testing::Values(Case{"L<Foo::Bar>", "[Foo::Bar](perl-module://Foo::Bar)"},
                    Case{"L<the docs|Foo::Bar>", "[the docs](perl-module://Foo::Bar)"},
                    Case{"L< spaced | Foo::Bar >", "[spaced](perl-module://Foo::Bar)"},
                    Case{"L<Foo::Bar/\"Methods\">", "[Foo::Bar](perl-module://Foo::Bar/%22Methods%22)"},
                    Case{"L<perlfunc/open>", "[perlfunc](perl-module://perlfunc/open)"},
                    Case{"L<a [b]|Foo>", "[a \\[b\\]](perl-module://Foo)"},
                    Case{"L<B<bold> text|Foo>", "[bold text](perl-module://Foo)"},
                    Case{"L<Foo|Bar Baz>", "[Foo](perl-module://Bar%20Baz)"},
                    // A link into the same page is named after its section.
                    Case{"L</new>", "[new](perl-module:///new)"},
                    Case{"L</\"Object methods\">", "[Object methods](perl-module:///%22Object%20methods%22)"},
                    // Web addresses keep their own target and are their own text.
                    Case{"L<https://metacpan.org/pod/Moose>",
                         "[https://metacpan.org/pod/Moose](https://metacpan.org/pod/Moose)"},
                    Case{"L<CPAN|https://www.cpan.org/>", "[CPAN](https://www.cpan.org/)"},
                    Case{"L<the tracker|https://rt.example.org/Dist?name=A%20B&x=1#top>",
                         "[the tracker](https://rt.example.org/Dist?name=A%20B&x=1#top)"},
                    Case{"L<https://en.wikipedia.org/wiki/Perl_(language)>",
                         "[https://en.wikipedia.org/wiki/Perl_(language)](https://en.wikipedia.org/wiki/"
                         "Perl_%28language%29)"},
                    Case{"L<mailto:author@example.org>", "[mailto:author@example.org](mailto:author@example.org)"},
                    // "Foo::Bar" and addresses with spaces are not web links.
                    Case{"L<http://x.org/a b>", "[http:](perl-module://http://x.org/a%20b)"},
                    Case{"L<Foo", "[Foo](perl-module://Foo)"}));

TEST(PodCodes, NestingStopsAtTheDepthLimit) {
  const auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "B<";
    s += "x";
    for (int i = 0; i < levels; ++i) s += ">";
    return s;
  };
  EXPECT_EQ(strip_pod_formatting_depth(nested(100), 0), "x");
  // 101 levels: the outer 100 render, the innermost stays as written.
  EXPECT_EQ(strip_pod_formatting_depth(nested(101), 0), "B<x>");
  EXPECT_EQ(strip_pod_formatting_depth("B<x>", kPodFormattingDepthLimit), "B<x>");
  EXPECT_EQ(strip_pod_formatting_depth("B<x>", 99), "x");
}

TEST(PodCodes, MalformedAndHugeInputStaysBounded) {
  // Unclosed openers, long bracket runs and invalid UTF-8 render without
  // crashing; the unclosed code at each level takes the rest.
  std::string openers;
  for (int i = 0; i < 50000; ++i) openers += "B<";
  EXPECT_EQ(strip_pod_formatting_depth(openers + "x", 0).substr(0, 6), "B<B<B<");

  const std::string long_run = "C" + std::string(100000, '<') + " x " + std::string(99999, '>');
  EXPECT_EQ(strip_pod_formatting_depth(long_run, 0), "x " + std::string(99999, '>'));

  EXPECT_EQ(strip_pod_formatting_depth("a\xff B<b\xc3>", 0), "a\xef\xbf\xbd b\xef\xbf\xbd");
}

TEST(PodEscapes, MarkdownLinkText) {
  EXPECT_EQ(escape_markdown_link_text("a [b] c\\d"), "a \\[b\\] c\\\\d");
  EXPECT_EQ(escape_markdown_link_text("plain (x)"), "plain (x)");
}

TEST(PodEscapes, LinkTarget) {
  EXPECT_EQ(encode_pod_link_target("Foo::Bar-baz.pm/x_y~z09"), "Foo::Bar-baz.pm/x_y~z09");
  EXPECT_EQ(encode_pod_link_target("a b\"#%"), "a%20b%22%23%25");
  EXPECT_EQ(encode_pod_link_target("\u00e9"), "%C3%A9");
}

} // namespace
} // namespace vandrel::perl
