/*
 * Checks the mapping between diagnostic codes, their five-character texts, their categories and
 * the free-form messages they are recognised from. The first tests go from code to text and back,
 * then try texts that must be refused. The later ones feed whole messages to from_message and
 * probe contains_diagnostic_phrase directly for its word-boundary rule. The tests share no state,
 * so their order does not matter.
 */
#include "parser/support/diagnostic_code.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vandrel::parser {
namespace {

TEST(DiagnosticCode, EveryCodeTextRoundTrips) {
  for (std::size_t i = 0; i < DiagnosticCode::kCount; ++i) {
    // The cast relies on the enumerators running from 0 to kCount - 1 without gaps.
    const DiagnosticCode code(static_cast<DiagnosticCode::Value>(i));
    const auto text = code.as_str();
    ASSERT_EQ(text.size(), 5u);
    const auto parsed = DiagnosticCode::parse_code(text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional; a failure here
    // also ends the loop, leaving later codes unchecked.
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, code);
    // Documentation only for PL codes, always ending in /errors/<code>.
    const auto url = code.documentation_url();
    if (text.substr(0, 2) == "PL") {
      ASSERT_TRUE(url.has_value());
      EXPECT_TRUE(url->starts_with("https://"));
      EXPECT_TRUE(url->ends_with("/errors/" + std::string(text)));
    } else {
      EXPECT_FALSE(url.has_value());
    }
  }
}

TEST(DiagnosticCode, ParseRejectsNearMisses) {
  // Covers unassigned numbers, lower case, one digit too few or too many, a leading blank and
  // empty text: parsing neither trims nor folds case.
  for (const char* text : {"PL099", "PL411", "PL999", "PC000", "PC006", "pl001", "PL00", "PL0011", " PL001", ""}) {
    EXPECT_FALSE(DiagnosticCode::parse_code(text).has_value()) << text;
  }
}

// PL500 to PL503 share their first digit yet fall into two categories, so deriving the category
// from that digit would fail here.
TEST(DiagnosticCode, CategoriesComeFromTheTableNotTheDigits) {
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PL502).category(), DiagnosticCategory::StrictWarnings);
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PL503).category(), DiagnosticCategory::StrictWarnings);
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PL500).category(), DiagnosticCategory::Deprecated);
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PL501).category(), DiagnosticCategory::Deprecated);
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PL900).category(), DiagnosticCategory::BestPractices);
  EXPECT_EQ(DiagnosticCode(DiagnosticCode::PC003).category(), DiagnosticCategory::PerlCritic);
  EXPECT_EQ(category_name(DiagnosticCategory::StrictWarnings), "StrictWarnings");
  EXPECT_EQ(category_name(DiagnosticCategory::PerlCritic), "PerlCritic");
}

TEST(DiagnosticCode, FromMessageFollowsRuleOrder) {
  struct Case {
    const char* message;
    const char* code; // nullptr: none
  };
  // Some messages fit two rules: "syntax error and uninitialized value" must give PL001, not
  // PL110. Plurals such as "syntax errors" must not match, while case is ignored and the UTF-8
  // quote bytes around a phrase count as word boundaries.
  const Case cases[] = {
      {"'use strict' inside a BEGIN block does not enable strict", "PL502"},
      {"use warnings inside a phase block does not enable warnings", "PL503"},
      {"Missing use strict", "PL100"},
      {"Missing use warnings pragma", "PL101"},
      {"Variable '$x' is declared but never used", "PL102"},
      {"Global symbol \"$x\" requires explicit package name", "PL103"},
      {"Undeclared variable: $foo is not declared", "PL103"},
      {"Bareword filehandle FH", "PL400"},
      {"2-arg open is unsafe", "PL401"},
      {"2-args open", nullptr},
      {"Subroutine foo redefined, prototype mismatch", "PL300"},
      {"Subroutines redefined", nullptr},
      {"Invalid prototype character 'x'", "PL302"},
      {"SYNTAX ERROR near }", "PL001"},
      {"syntax errors everywhere", nullptr},
      {"syntax error and uninitialized value", "PL001"},
      {"Use of uninitialized value in concatenation", "PL110"},
      {"Can't locate Foo/Bar.pm in @INC", "PL701"},
      {"Can't locate object method", nullptr},
      {"Bareword not allowed while strict subs in use", "PL109"},
      {"defined(@array) is deprecated", "PL500"},
      {"defined (@array) is deprecated", nullptr},
      {"\xC2\xABsyntax error\xC2\xBB", "PL001"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = DiagnosticCode::from_message(c.message);
    // Null is handled first because the comparison below reads the expected text through this
    // pointer.
    if (c.code == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.message << " -> " << (got ? got->as_str() : "");
    } else {
      ASSERT_TRUE(got.has_value()) << c.message;
      EXPECT_EQ(got->as_str(), c.code) << c.message;
    }
  }
}

TEST(DiagnosticCode, PhraseMatchingIsWholeWordAndNonOverlapping) {
  EXPECT_TRUE(contains_diagnostic_phrase("a never used b", "never used"));
  EXPECT_FALSE(contains_diagnostic_phrase("xnever used", "never used"));
  EXPECT_TRUE(contains_diagnostic_phrase("aa aa", "aa"));
  // The "aa" at offset 0 is followed by another "a" and is rejected; the search must go on to
  // offset 4, where it stands alone.
  EXPECT_TRUE(contains_diagnostic_phrase("aaa aa", "aa")); // second occurrence counts
  EXPECT_FALSE(contains_diagnostic_phrase("", "x"));
}

} // namespace
} // namespace vandrel::parser
