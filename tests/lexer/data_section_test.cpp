// The data-section scan: where the code of a Perl text ends.
#include "lexer/data_section.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

// A yes only means the bytes occur somewhere, even inside a quoted string; the lexed scan decides
// whether they end the code.
TEST(DataSectionScan, SubstringPreTest) {
  EXPECT_TRUE(may_contain_data_section_marker("x\n__DATA__\n"));
  EXPECT_TRUE(may_contain_data_section_marker("print '__END__'"));
  EXPECT_TRUE(may_contain_data_section_marker("__END__"));
  // The match begins at offset 3, inside an identifier: no word boundary is required.
  EXPECT_TRUE(may_contain_data_section_marker("$a___END__"));
  EXPECT_TRUE(may_contain_data_section_marker("__PACKAGE__ __FILE__\n__DATA__"));
  EXPECT_FALSE(may_contain_data_section_marker("__END_ _DATA__ __data__"));
  EXPECT_FALSE(may_contain_data_section_marker(""));
}

TEST(DataSectionScan, MarkerOffsets) {
  struct Case {
    std::string_view text;
    // Byte offset of the marker's first underscore, or nothing when no marker counts.
    std::optional<std::size_t> marker;
  };
  // Line breaks count towards the offset: "x;\r\n" gives 4, "x;\r" gives 3. POD, strings and
  // heredoc bodies hide a marker even at a line start. Of two markers the first wins.
  const std::vector<Case> cases = {
      {"print 1;\n", std::nullopt},
      {"print \"__END__\";\n", std::nullopt},
      {"print 1;\n__DATA__\nraw\n", 9},
      {"__END__\nraw", 0},
      {"__END__", 0},
      {"x;\r\n__END__\r\n", 4},
      {"x;\r__END__", 3},
      {"x;\n  __END__\nraw\n", std::nullopt},  // indented: no data section
      {"x;\n__END__ x\n", std::nullopt},       // text after the marker
      {"x; __END__\n", std::nullopt},          // not at a line start
      {"=pod\n\n__END__\n\n=cut\nx;\n", std::nullopt},
      {"my $s = '\n__END__\n';\n", std::nullopt},
      {"print <<EOT;\n__END__\nEOT\n", std::nullopt},
      {"x;\n__END__\n__DATA__\n", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(find_data_marker_byte_lexed(c.text), c.marker) << c.text;
}

TEST(DataSectionScan, CodeSlice) {
  const std::string_view text = "print 1;\n__DATA__\nraw\n";
  const std::string_view code = code_slice(text);
  EXPECT_EQ(code, "print 1;\n");
  EXPECT_EQ(code.data(), text.data()); // a view, not a copy

  EXPECT_EQ(code_slice("__END__\nraw"), "");
  // Named so that both sides compare the same pointer; equal literals need not share an address.
  const std::string_view plain = "no marker at all";
  EXPECT_EQ(code_slice(plain).data(), plain.data());
  EXPECT_EQ(code_slice(plain).size(), plain.size());
  // Passes the substring pre-test, yet the quoted marker cuts nothing.
  EXPECT_EQ(code_slice("print '__END__';"), "print '__END__';");
}

} // namespace
} // namespace vandrel::lexer
