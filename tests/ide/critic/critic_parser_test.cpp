// perlcritic's verbose lines: which parse, into what, and which are skipped.
#include <gtest/gtest.h>

#include "ide/critic/critic_parser.hpp"

namespace {

using vandrel::ide::critic::decode_critic_output;
using vandrel::ide::critic::find_policy_message_boundary;
using vandrel::ide::critic::parse_critic_output;
using vandrel::ide::critic::ParsedCriticLine;

// The numbers stay as perlcritic prints them, counted from one. In the expected values policy and
// message come before line, column and severity, unlike in the text. The last row shows spaces
// trimmed around the file and the numbers and a plus sign accepted, while the message keeps its
// leading space.
TEST(CriticParser, LinesThatParse) {
  struct Row {
    const char* line;
    ParsedCriticLine want;
  };
  const Row rows[] = {
      {"/tmp/a.pl:3:5:4:Variables::ProhibitPunctuationVars:Magic punctuation variable used",
       {"/tmp/a.pl", "Variables::ProhibitPunctuationVars", "Magic punctuation variable used", 3, 5, 4}},
      // A drive letter's colon stays in the file name.
      {"C:\\work\\a.pl:10:1:5:TestingAndDebugging::RequireUseStrict:Code before strictures are enabled",
       {"C:\\work\\a.pl", "TestingAndDebugging::RequireUseStrict", "Code before strictures are enabled", 10, 1, 5}},
      // Colons in the message stay, untrimmed.
      {"/tmp/a.pl:3:5:4:Policy::Name:see: details", {"/tmp/a.pl", "Policy::Name", "see: details", 3, 5, 4}},
      {"STDIN:2:1:3:InputOutput::RequireCheckedOpen:Return value of \"open\" ignored\r",
       {"STDIN", "InputOutput::RequireCheckedOpen", "Return value of \"open\" ignored", 2, 1, 3}},
      {" f : +7 : 2 : 1 :P: m", {"f", "P", " m", 7, 2, 1}},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_critic_output(row.line);
    // Checked first because the next line reads element 0.
    ASSERT_EQ(parsed.size(), 1u) << row.line;
    EXPECT_EQ(parsed[0], row.want) << row.line;
  }
}

// A malformed line gives an empty result rather than an error or a partly filled entry. Each line
// from the zero line number on breaks one rule of an otherwise valid shape.
TEST(CriticParser, LinesThatAreSkipped) {
  for (const char* line : {
           "source OK",
           "a:b:c:d",
           "",
           "   ",
           "/tmp/a.pl:0:5:4:P::N:m",        // line 0
           "/tmp/a.pl:3:0:4:P::N:m",        // column 0
           "/tmp/a.pl:3:5:6:P::N:m",        // severity above 5
           "/tmp/a.pl:3:5:0:P::N:m",        // severity 0
           ":3:5:4:P::N:m",                 // no file
           "/tmp/a.pl:3:5:4:P::N:",         // no message
           "/tmp/a.pl:3:5:4:9Bad::Name:m",  // not a policy name
           "/tmp/a.pl:3:5:4:::N:m",         // empty part
           "/tmp/a.pl:-3:5:4:P::N:m",       // a sign other than +
           "/tmp/a.pl:99999999999:5:4:P::N:m", // over 32 bits
       }) {
    EXPECT_TRUE(parse_critic_output(line).empty()) << line;
  }
}

TEST(CriticParser, SeveralLinesKeepTheirOrder) {
  // Noise and an empty line do not stop the parsing, a CRLF ending is accepted, and the last line
  // counts without a line break.
  const auto parsed = parse_critic_output("f:1:1:1:A:a\nnoise\nf:2:1:2:B:b\r\n\nf:3:1:3:C:c");
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].policy, "A");
  EXPECT_EQ(parsed[1].policy, "B");
  EXPECT_EQ(parsed[2].message, "c");
}

TEST(CriticParser, PolicyBoundary) {
  // The offset is that of the colon ending the policy name: 19 characters, the double colon and 16
  // more put it at 37.
  EXPECT_EQ(find_policy_message_boundary("TestingAndDebugging::RequireUseStrict:Code before strictures are enabled"),
            std::optional<std::size_t>(37));
  EXPECT_EQ(find_policy_message_boundary(":x"), std::nullopt);
  EXPECT_EQ(find_policy_message_boundary("A::B"), std::nullopt);
  // A colon whose prefix is no policy name is passed over.
  EXPECT_EQ(find_policy_message_boundary("A B:C:x"), std::nullopt);
  // The double colon at 3 and 4 belongs to the name; the first single colon after a valid name, at
  // 7, wins over the one at 9.
  EXPECT_EQ(find_policy_message_boundary("_a1::B2:x:y"), std::optional<std::size_t>(7));
}

TEST(CriticParser, OutputThatIsNotUtf8IsWindows1252) {
  // A lone 0x93 or 0x94 is not valid UTF-8; in Windows-1252 they are the curly quotes.
  EXPECT_EQ(decode_critic_output("say \x93hi\x94"), "say \u201chi\u201d");
  // Windows-1252 assigns no character to 0x81, so it becomes the code point of the same number
  // instead of being dropped or replaced.
  EXPECT_EQ(decode_critic_output("caf\xe9 \x81"), "caf\u00e9 \u0081");
  EXPECT_EQ(decode_critic_output("caf\u00e9"), "caf\u00e9") << "valid UTF-8 stays";
}

} // namespace
