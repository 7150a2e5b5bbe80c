// Hover cards read from the text alone: words under the cursor, special
// variables, file tests, builtins, Test::More, qualified names and the
// regex explanation table.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ide/hover/regex_hover.hpp"
#include "ide/hover/variable_cards.hpp"
#include "ide/hover/token_hover.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/hover/xs_and_dbi.hpp"

namespace {

namespace hv = vandrel::ide::hover;

// The offset of the `nth` occurrence of `needle` in `text`, plus `delta`.
std::size_t offset_of(std::string_view text, std::string_view needle, std::size_t delta = 0, int nth = 0) {
  // `nth` counts from 0, so 0 is the first occurrence and 1 the second. The search resumes one
  // byte after the last hit, so overlapping occurrences count too.
  std::size_t at = text.find(needle);
  while (nth-- > 0) at = text.find(needle, at + 1);
  // EXPECT rather than ASSERT, because gtest's fatal form returns void and does not compile in a
  // function with a result. A needle that is absent marks the test failed and is printed.
  EXPECT_NE(at, std::string_view::npos) << needle;
  return at + delta;
}

// Flattens an outcome to text so that tests can compare it with a string. Any alternative other
// than a card becomes a marker that no expected card equals, so a wrong kind of outcome shows up
// as a readable mismatch instead of an exception.
std::string card_of(const hv::HoverOutcome& outcome) {
  if (const auto* card = std::get_if<hv::HoverCard>(&outcome)) return card->markdown;
  return "<no card>";
}

TEST(TokenText, WordUnderCursor) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    std::string_view word;
  };
  // An offset on the sigil or inside the name gives the whole word with its sigil, while `::`
  // splits words: offset 6 in `Foo::Bar->new` is the `a` of `Bar`. In `print $x`, offset 8 equals
  // the length and still touches the last word, but offset 4 in `abc` lies past the end and gives
  // nothing. Offset 1 in `a + b` is a space, so standing just after a word is not enough in mid
  // text. Offsets are bytes, and a name keeps its non-ASCII letters.
  const std::vector<Case> cases = {
      {"my $foo = 1;", 3, "$foo"},        {"my $foo = 1;", 5, "$foo"},
      {"Foo::Bar->new", 1, "Foo"},        {"Foo::Bar->new", 6, "Bar"},
      {"$obj->method", 2, "$obj"},        {"@{$x}", 0, "@"},
      {"a + b", 2, ""},                   {"a + b", 1, ""},
      {"print $x", 8, "$x"},              {"", 0, ""},
      {"abc", 4, ""},                     {"my $café = 1", 6, "$café"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hv::get_token_at_position_static(c.text, c.offset), c.word) << c.text << " @" << c.offset;
}

TEST(TokenText, ArrowReceiver) {
  struct Case {
    std::string_view text;
    std::string_view at;
    std::optional<std::string_view> receiver;
  };
  // A receiver that ends in a bracket is reported as that one character: `foo()->bar` gives `)`
  // and `$h->{x}->bar` gives `}`. A name comes back whole, with its sigil or `::`, and spaces
  // around the arrow are skipped. A word with no arrow before it has no receiver.
  const std::vector<Case> cases = {
      {"$dbh->prepare($sql)", "prepare", "$dbh"},
      {"My::Class->new(1)", "new", "My::Class"},
      {"foo()->bar", "bar", ")"},
      {"$h->{x}->bar", "bar", "}"},
      {"my $é = 1; $obj -> run", "run", "$obj"},
      {"plain(1)", "plain", std::nullopt},
  };
  for (const auto& c : cases) {
    // The delta of 1 puts the cursor on the second byte of the method name, so the receiver must
    // be found from inside the word, not just from its first byte.
    const auto got = hv::extract_arrow_receiver(c.text, offset_of(c.text, c.at, 1));
    // The expected view is copied into an optional string and none stays none, so a missing
    // receiver is kept apart from an empty one.
    EXPECT_EQ(got, c.receiver ? std::optional<std::string>(std::string(*c.receiver)) : std::nullopt) << c.text;
  }
}

TEST(SpecialVariables, CardsByExactName) {
  // `value_or` turns a missing card into an empty string, so the comparison fails with a readable
  // difference rather than reading an empty optional.
  EXPECT_EQ(hv::get_special_variable_hover("$2").value_or(""),
            "**`$2` — Regex Capture Group 2**\n\nContains the text matched by the 2nd set of parentheses in the last "
            "successful regex match.  Only valid until the next regex match or the end of the enclosing scope.\n\n"
            "```perl\n\"2024-03-15\" =~ /(\\d{4})-(\\d{2})-(\\d{2})/;\nprint $1;  # \"2024\"  (capture group 1)\n```");
  EXPECT_NE(hv::get_special_variable_hover("$9").value_or("").find("the 9th set"), std::string::npos);
  EXPECT_EQ(hv::get_special_variable_hover("__LINE__").value_or(""),
            "**`__LINE__`** — Compile-time constant: the current line number");
  // Both spellings share this body and differ in the title, which repeats the name as it was asked
  // for, with or without the sigil.
  const std::string undef_tail = " — Internal Special Variable**\n\nThe canonical undefined scalar used by Perl "
                                 "internals and XS/C code. It represents Perl's shared `undef` value.\n\n```perl\n"
                                 "# XS/C internals typically treat this as a shared value\n```";
  EXPECT_EQ(hv::get_special_variable_hover("$PL_sv_undef").value_or(""), "**`$PL_sv_undef`" + undef_tail);
  EXPECT_EQ(hv::get_special_variable_hover("PL_sv_undef").value_or(""), "**`PL_sv_undef`" + undef_tail);
  for (std::string_view found : {"$^W", "%SIG", "@ARGV", "$0", "$;", "__PACKAGE__"})
    EXPECT_TRUE(hv::get_special_variable_hover(found)) << found;
  // The lookup is by exact name, sigil included: `@ARGV` and `%SIG` have cards, while `%ARGV`,
  // `$ENV` and a bare `ARGV` have none. Among the capture groups `$9` is found but `$10` is not.
  for (std::string_view missing : {"$10", "$^X", "$ENV", "%ARGV", "_", "ARGV", ""})
    EXPECT_FALSE(hv::get_special_variable_hover(missing)) << missing;
}

TEST(TokenHover, FileTests) {
  const std::string e_card = "**File Test Operator**\n\n```\n-e FILE\n-e\n```\n\nReturns true if FILE exists. If FILE is "
                             "omitted, tests `$_`.";
  const std::string_view text = "if (-e $file) { }";
  // The cursor may sit on the dash or, in the next check, on the letter; both must give the same
  // card.
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "-e"))), e_card);
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "-e", 1))), e_card);
  // 57 characters is the length of this opening up to and including `Returns`. It shows that `-t`
  // takes a FILEHANDLE where `-e` takes a FILE.
  EXPECT_EQ(hv::file_test_card("-t").value_or("").substr(0, 57),
            "**File Test Operator**\n\n```\n-t FILEHANDLE\n-t\n```\n\nReturns");
  for (std::string_view op : {"-o", "-W", "-X", "-M"}) EXPECT_TRUE(hv::file_test_card(op)) << op;
  // `-G` gets no file test card, so the hover falls back to the plain card, which names the bare
  // word without its dash.
  const std::string_view other = "if (-G $f) { }";
  EXPECT_EQ(card_of(hv::extract_token_hover(other, offset_of(other, "G"))), "**Perl**: `G`");
}

TEST(TokenHover, PunctuationVariablesOnSigilOrCharacter) {
  const std::string_view text = "warn $! . $@ . $/ . $\\ . $, . $| . $^W . $PL_sv_undef;";
  // The character after the sigil is no word character in these names, so reading a word at the
  // cursor is not enough. The card must come up from the sigil and from the character after it.
  for (std::string_view var : {"$!", "$@", "$/", "$\\", "$,", "$|"}) {
    const auto expected = hv::get_special_variable_hover(var);
    // Fatal, since the lines below dereference the optional.
    ASSERT_TRUE(expected) << var;
    EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, var))), *expected) << var;
    EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, var, 1))), *expected) << var;
  }
  const auto caret = *hv::get_special_variable_hover("$^W");
  // This name has three characters; the cursor is tried on the `$` and then on the `^`.
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "$^W"))), caret);
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "$^W", 1))), caret);
  // The needle is a mere prefix that locates the sigil. The expected card is for the full name, so
  // the hover must read on to the end of the word.
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "$PL_sv"))),
            *hv::get_special_variable_hover("$PL_sv_undef"));
}

TEST(TokenHover, BuiltinsAndFunctionsAreNotVariables) {
  const std::string ref_card = "**Built-in Function**\n\n```\nref EXPR\nref\n```\n\nReturns a string indicating the type "
                               "of reference EXPR is, or empty string if not a reference. E.g. HASH, ARRAY, SCALAR, CODE.";
  const std::string_view text = "my $length = 3; print ref($x), $length;";
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "ref"))), ref_card);
  // The sigil decides here. `nth` 1 picks the second `length`, at byte 32, and the delta of 2
  // lands on its `n`; although `length` is also a builtin, the answer is the plain variable card.
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "length", 2, 1))), "**Perl**: `$length`");

  const std::string_view tests = "use Test::More;\nmy $ok = 1;\nok($ok, 'fine');\n";
  // The needle includes the parenthesis so that it skips `$ok` on the line above and lands on the
  // call.
  EXPECT_EQ(card_of(hv::extract_token_hover(tests, offset_of(tests, "ok(", 0))),
            "**Test::More**\n\n```perl\nok($expr, $name)\n```\n\nTest condition is true");
  EXPECT_EQ(card_of(hv::extract_token_hover(tests, offset_of(tests, "$ok", 1))), "**Perl**: `$ok`");
  // With no `use Test::More` in the text the same name is an ordinary word and gets the plain
  // card.
  const std::string_view no_tests = "ok($x);";
  EXPECT_EQ(card_of(hv::extract_token_hover(no_tests, 0)), "**Perl**: `ok`");

  const std::string_view core = "CORE::say 'x';";
  // The `CORE::` prefix must not change the card, so it is compared with the one looked up for the
  // bare name.
  EXPECT_EQ(card_of(hv::extract_token_hover(core, offset_of(core, "say"))), *hv::builtin_card("say"));
  const std::string_view unknown = "frobnicate(1);";
  // An unknown word still gets a card, while punctuation such as the parenthesis gives the empty
  // outcome.
  EXPECT_EQ(card_of(hv::extract_token_hover(unknown, 3)), "**Perl**: `frobnicate`");
  EXPECT_TRUE(std::holds_alternative<hv::HoverNothing>(hv::extract_token_hover(unknown, offset_of(unknown, "("))));
}

TEST(TokenHover, XsAndDbiCards) {
  const std::string_view xs = "#include \"XSUB.h\"\nRETVAL = newSViv(items);\n";
  EXPECT_EQ(card_of(hv::extract_token_hover(xs, offset_of(xs, "newSViv"))),
            "**XS / Perl C API**\n\n```c\nnewSViv(iv)\n```\n\nCreate a new scalar value from an integer.");
  const std::string_view plain = "my $n = items();\n";
  EXPECT_EQ(card_of(hv::extract_token_hover(plain, offset_of(plain, "items"))), "**Perl**: `items`");
  // The same text gives an XS card once the URI has an XS extension, here in capitals, so upper
  // case must be accepted too.
  EXPECT_NE(card_of(hv::extract_token_hover(plain, offset_of(plain, "items"), "file:///x/Foo.XS")).find("XS / Perl C API"),
            std::string::npos);

  const std::string_view dbi = "use DBI;\nmy $sth = $dbh->prepare($sql);\n$sth->execute(1);\n";
  EXPECT_EQ(card_of(hv::extract_token_hover(dbi, offset_of(dbi, "execute"))),
            "**DBI Method**\n\n```perl\nexecute(@bind_values?)\n```\n\nExecute the prepared statement");
  EXPECT_EQ(card_of(hv::extract_token_hover(dbi, offset_of(dbi, "prepare"))),
            "**DBI Method**\n\n```perl\nprepare($statement, \\@attr?)\n```\n\nPrepare a SQL statement for execution");
  // The receiver is itself a variable, so it gets the plain card even though a DBI method follows
  // the arrow.
  EXPECT_EQ(card_of(hv::extract_token_hover(dbi, offset_of(dbi, "$sth->", 1))), "**Perl**: `$sth`");

  using Doc = std::optional<std::pair<std::string_view, std::string_view>>;
  // A receiver named `$dbh` or `$sth` limits the lookup to that kind of handle, so `execute` on
  // `$dbh` and `prepare` on `$sth` find nothing. For a name that tells nothing, such as `$x`, both
  // kinds are open: the statement's `execute` and the connection's `ping` are found.
  EXPECT_EQ(hv::get_dbi_method_documentation("$dbh", "execute"), Doc{});
  EXPECT_EQ(hv::get_dbi_method_documentation("$sth", "prepare"), Doc{});
  EXPECT_EQ(hv::get_dbi_method_documentation("$x", "execute")->second, "Execute the prepared statement");
  EXPECT_EQ(hv::get_dbi_method_documentation("$x", "ping")->second, "Check if the database connection is still alive");
  EXPECT_EQ(hv::get_dbi_method_documentation("DBI->connect(...)", "do")->first, "do($statement, \\@attr?, @bind_values?)");
  // The text is empty here, so the extension alone must mark the source as XS.
  EXPECT_TRUE(hv::source_is_xs("", "file:///a/b.xsi"));
  EXPECT_FALSE(hv::source_is_xs("print 1;", "file:///a/b.pm"));
}

TEST(TokenHover, QualifiedNamesRequestTheirModule) {
  // `sub_call`: the cursor is on the last name of a `Pkg::name` perl calls
  // (perl -MO=Deparse prints `Carp::croak;` as `Carp::croak();`); a class
  // before `->`, a variable and a `=>` key call nothing.
  struct Case {
    std::string_view text;
    std::string_view at;
    // The full name as written, sub name included: `Scalar::Util::blessed` is not cut down to its
    // package, whichever part the cursor is on.
    std::string_view module;
    bool sub_call;
  };
  const std::vector<Case> cases = {
      {"Foo::Bar->new;", "Foo", "Foo::Bar", false},
      {"Foo::Bar->new;", "Bar", "Foo::Bar", false},
      {"Foo::Bar  ->new;", "Bar", "Foo::Bar", false},
      {"Scalar::Util::blessed($x);", "Util", "Scalar::Util::blessed", false},
      {"Scalar::Util::blessed($x);", "bless", "Scalar::Util::blessed", true},
      {"Carp::croak;", "cro", "Carp::croak", true},
      {"&Foo::bar(1);", "bar", "Foo::bar", true},
      {"local $Data::Dumper::Indent = 1;", "Dumper", "Data::Dumper::Indent", false},
      {"local $Data::Dumper::Indent = 1;", "Indent", "Data::Dumper::Indent", false},
      {"my %h = (Foo::Bar => 1);", "Bar", "Foo::Bar", false},
      // Not the builtins: `Time::HiRes::time` and `Carp::croak` are the
      // packages' own subs.
      {"Time::HiRes::time();", "time", "Time::HiRes::time", true},
      {"Carp::croak 'x';", "croak", "Carp::croak", true},
  };
  for (const auto& c : cases) {
    // The cursor sits on the second byte of `at`, and its place within the name decides
    // `sub_call`: in `Scalar::Util::blessed` it is false on `Util` and true on `blessed`, while
    // `module` is the same for both.
    const auto outcome = hv::extract_token_hover(c.text, offset_of(c.text, c.at, 1));
    const auto* request = std::get_if<hv::ModuleRequest>(&outcome);
    // Fatal because `request` is dereferenced below; the message shows the card that came back
    // instead.
    ASSERT_NE(request, nullptr) << c.text << " " << card_of(outcome);
    EXPECT_EQ(request->module, c.module) << c.text;
    EXPECT_EQ(request->sub_call, c.sub_call) << c.text << " at " << c.at;
  }
  // `CORE::` names the builtin itself.
  const std::string_view core = "CORE::length($x);";
  // `rfind` with position 0 can match only at the start, so a result of 0 means that the card
  // begins with this heading.
  EXPECT_EQ(card_of(hv::extract_token_hover(core, offset_of(core, "length", 1))).rfind("**Built-in Function**", 0), 0u);
  // With nothing after its `::` this is no qualified name, so no module is requested and the word
  // alone is shown.
  const std::string_view trailing = "Foo:: ;";
  EXPECT_EQ(card_of(hv::extract_token_hover(trailing, 1)), "**Perl**: `Foo`");
  // Names no module file holds: the parents' method, and main's sub.
  const std::vector<std::pair<std::string_view, std::string_view>> no_module = {
      {"$top->SUPER::_Destroyed;", "_Destroyed"}, {"{ ::isnextto($a, $b); 1 }", "isnextto"},
      {"main::helper();", "helper"}};
  for (const auto& [text, at] : no_module) {
    // Just the absence of a module request is checked, not which outcome takes its place.
    const auto outcome = hv::extract_token_hover(text, offset_of(text, at, 1));
    EXPECT_EQ(std::get_if<hv::ModuleRequest>(&outcome), nullptr) << text;
  }
}

TEST(RegexHover, ExplainsTheLiteralUnderTheCursor) {
  const std::string_view text = "if ($x =~ /^\\d+\\s*$/) {}";
  // The cursor is on one token, but the table covers the whole literal, with rows in pattern
  // order. `+` and `*` are folded into the meaning of the token before them: `\d+` is shown as
  // `\d` with "one or more (greedy)".
  EXPECT_EQ(card_of(hv::extract_token_hover(text, offset_of(text, "\\d"))),
            "**Regex Pattern**\n\n| Token | Meaning |\n|-------|-------|\n"
            "| `^` | Start of string/line anchor |\n"
            "| `\\d` | Any decimal digit (0-9), one or more (greedy) |\n"
            "| `\\s` | Any whitespace character (space, tab, newline, etc.), zero or more (greedy) |\n"
            "| `$` | End of string/line anchor |\n");
}

TEST(RegexHover, FindsLiteralsByTheirDelimiters) {
  struct Case {
    std::string_view line;
    std::string_view at;
    std::optional<std::string_view> pattern;
  };
  // A lone slash has no partner and gives no pattern, while the two in `$a / $b / 2` pair up and
  // yield ` $b ` with its spaces. Bracket delimiters nest, so `m<a<b>c>` yields `a<b>c`. In a
  // substitution the first part is the pattern and the replacement is not. The `s` that ends
  // `this` is no operator, nor is the one in `sx y`, where a word character follows directly.
  const std::vector<Case> cases = {
      {"$a/$b", "$b", std::nullopt},
      {"$a / $b / 2", "$b", " $b "},
      {"x =~ /abc; m{\\d}", "\\d", std::nullopt},
      {"qr{\\d{2,3}}", "\\d", "\\d{2,3}"},
      {"s/foo/bar/", "bar", std::nullopt},
      {"s/foo/bar/", "foo", "foo"},
      {"this/that/", "hat", std::nullopt},
      {"sx y", "y", std::nullopt},
      {"m<a<b>c>", "b", "a<b>c"},
      {"split m!a,b!, $x", "a", "a,b"},
  };
  for (const auto& c : cases) {
    const auto got = hv::find_regex_pattern_in_line(c.line, offset_of(c.line, c.at));
    EXPECT_EQ(got, c.pattern) << c.line;
  }
}

TEST(RegexHover, RowsOfPatterns) {
  using Rows = std::vector<hv::RegexRow>;
  // A counted repetition stays in the token as well as in the meaning, unlike `+` and `*`, which
  // appear in the meaning alone.
  EXPECT_EQ(hv::explain_regex_pattern("\\d{2,3}"), (Rows{{"\\d{2,3}", "Any decimal digit (0-9), counted repetition"}}));
  // Literal characters get no row, even with a repetition after them.
  EXPECT_TRUE(hv::explain_regex_pattern("a{2,3}").empty());
  EXPECT_TRUE(hv::explain_regex_pattern("abc").empty());
  // The named group is shown with the fixed text `(?<name>`, not with its own name `n`, and
  // neither `x` nor the closing parenthesis adds a row. `+?` reads as lazy and `*+` as possessive.
  EXPECT_EQ(hv::explain_regex_pattern("[^a-z]+?(?<n>x)|\\1*+"),
            (Rows{{"[^a-z]", "Negated character class, one or more (lazy — matches as few as possible)"},
                  {"(?<name>", "Named capture group (angle-bracket form)"},
                  {"| ", "Alternation (OR)"},
                  {"\\1", "Backreference to capture group 1, zero or more (possessive — no backtracking)"}}));
  // `(?<=` must be told from a named group, which starts with the same three characters, and
  // `(?i)` falls to the general entry. In `\p{L}{2}?` the count stays in the token while the last
  // `?` just adds "(lazy)". `\k<n>` keeps the name as written.
  EXPECT_EQ(hv::explain_regex_pattern("(?<=a)(?i)\\p{L}{2}?\\k<n>\\N{U+41}."),
            (Rows{{"(?<=", "Positive lookbehind assertion"},
                  {"(?", "Special group (inline modifier or other extension)"},
                  {"\\p{L}{2}", "Unicode property — matches characters with this property, counted repetition (lazy)"},
                  {"\\k<n>", "Named backreference (angle-bracket form)"},
                  {"\\N{U+41}", "Named Unicode character"},
                  {".", "Any character except newline"}}));
  // The lone backslash at the end of the pattern has nothing to escape and adds no row.
  EXPECT_EQ(hv::explain_regex_pattern("[]a]\\"), (Rows{{"[]", "Character class"}}));
  // `x` is a literal without a row, so the two `?` have no token to attach to and become rows
  // themselves.
  EXPECT_EQ(hv::explain_regex_pattern("x??"), (Rows{{"?", "Quantifier: zero or one (optional)"},
                                                     {"?", "Quantifier: zero or one (optional)"}}));
}

} // namespace
