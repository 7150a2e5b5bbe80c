// Inlay hints on plain data: parameter names of builtin, declared and
// resolved calls, type hints of literals, calls and conventionally named
// variables, the range filter, the resolve's tooltip and target search.
#include "ide/hints/inlay_hints.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/rope.hpp"

namespace vandrel::ide::hints {

// gtest finds this overload by the argument's namespace, so it has to stand beside `InlayHint`,
// outside the unnamed namespace below.
void PrintTo(const InlayHint& h, std::ostream* os) {
  *os << "(" << h.position.line << "," << h.position.character << " " << h.label << ")";
}

namespace {

// A hint as the rows write it: where, what.
struct Seen {
  // Both count from zero, as the hint's position does.
  std::uint32_t line, character;
  std::string label;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << "(" << s.line << "," << s.character << " " << s.label << ")"; }

struct Hinted {
  std::vector<InlayHint> parameters;
  std::vector<InlayHint> types;
};

// Runs both producers over one parse of the text with the same range. Only the parameter producer
// takes the resolver. The rope, line starts and tree are locals that must live until both calls
// return.
Hinted hints_of(const std::string& text, std::optional<base::WireRange> range = std::nullopt,
                MethodResolver resolver = nullptr) {
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  const parser::ParseOutcome parsed = parser::parse(text);
  const HintDocument doc{text, lines, parsed.tree};
  return {parameter_hints_with_resolver(doc, range, resolver), trivial_type_hints(doc, range)};
}

// Keeps the producers' order, so the comparisons below check order as well as content. Kind,
// padding and tooltip are dropped and need checks of their own.
std::vector<Seen> seen(const std::vector<InlayHint>& hints) {
  std::vector<Seen> out;
  for (const auto& h : hints) out.push_back({h.position.line, h.position.character, h.label});
  return out;
}

TEST(InlayHints, ParameterNames) {
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  // A parameter hint stands at the start of its argument: in the first row `'<'` begins at column
  // 13. Arguments beyond the declared names get none, like the `3` in `add(1, 2, 3)`. The
  // single-name rule applies after the invocant is dropped, so `move($self, $dx)` called as a
  // method leaves only `dx` and shows nothing.
  const Case cases[] = {
      {"open(my $fh, '<', $path);\n", {{0, 5, "filehandle:"}, {0, 13, "mode:"}, {0, 18, "filename:"}}},
      // One name: no hints.
      {"length($s);\n", {}},
      {"sub add($x, $y) { }\nadd(1, 2, 3);\n", {{1, 4, "x:"}, {1, 7, "y:"}}},
      // The first declaration of a name counts.
      {"sub add($x, $y) { }\nsub add($a, $b) { }\nadd(1, 2);\n", {{2, 4, "x:"}, {2, 7, "y:"}}},
      // Without a signature the names are unknown.
      {"sub add { my ($x, $y) = @_; }\nadd(1, 2);\n", {}},
      // A sub called as a method: its first name is the invocant.
      {"sub move($self, $dx, $dy) { }\n$obj->move(1, 2);\n", {{1, 11, "dx:"}, {1, 14, "dy:"}}},
      {"sub move($self, $dx) { }\n$obj->move(1);\n", {}},
      // A class method's invocant is implicit: nothing to skip.
      {"class P { method move($dx, $dy) { } }\n$p->move(1, 2);\n", {{1, 9, "dx:"}, {1, 12, "dy:"}}},
      // `print` without a filehandle: the list is all there is.
      {"print \"a\", \"b\";\n", {}},
      {"printf(\"%d\", 1);\n", {{0, 7, "format:"}, {0, 13, "list:"}}},
      {"my $self = bless \\Mojo::DOM::HTML->new, ref $class || $class;\n", {{0, 17, "ref:"}, {0, 40, "classname:"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(hints_of(c.text).parameters), c.expected) << c.text;
}

TEST(InlayHints, ParameterHintData) {
  const auto open = hints_of("open(my $fh, '<', $path);\n").parameters;
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[1].kind, HintKind::Parameter);
  EXPECT_EQ(open[1].function_name, "open");
  EXPECT_EQ(open[1].param_index, 1u);
  EXPECT_EQ(open[1].doc_summary, "Opens a file");
  EXPECT_FALSE(open[1].padding_left);
  EXPECT_TRUE(open[1].padding_right);
  const auto method = hints_of("sub move($self, $dx, $dy) { }\n$obj->move(1, 2);\n").parameters;
  ASSERT_EQ(method.size(), 2u);
  // The index counts the invocant although it gets no hint: `$dx` is 1 and `$dy` is 2 in the
  // declared list.
  EXPECT_EQ(method[0].param_index, 1u);
  EXPECT_EQ(method[1].param_index, 2u);
  EXPECT_FALSE(method[0].doc_summary.has_value());

  // Methods the file does not declare ask the resolver.
  std::string asked;
  // The resolver gets the bare method name without its receiver. Its answer includes the invocant,
  // which is skipped just as for a declared sub, so the argument at column 7 is `a` and not
  // `self`.
  const auto resolved = hints_of("$o->go(1, 2);\n", std::nullopt, [&](std::string_view name) {
    asked = name;
    return std::optional<std::vector<std::string>>({"self", "a", "b"});
  });
  EXPECT_EQ(asked, "go");
  EXPECT_EQ(seen(resolved.parameters), (std::vector<Seen>{{0, 7, "a:"}, {0, 10, "b:"}}));
}

TEST(InlayHints, TypeHints) {
  struct Case {
    const char* text;
    std::vector<Seen> expected;
  };
  // A type hint stands at the end of its expression, and an outer expression comes before its
  // parts, so columns need not rise: the `open` call ends at 24 and is listed before its `'<'`,
  // which ends at 16. Variables are judged by the ending of their name: `$x_ref` gets a hint,
  // while plain `$ref` and `$ab` get none.
  const Case cases[] = {
      {"open(my $fh, '<', $path);\n", {{0, 24, ": Bool|FileHandle"}, {0, 16, ": Str"}}},
      {"42;\n", {{0, 2, ": Num"}}},
      {"my %h;\n", {{0, 5, ": Hash"}}},
      {"$in_fh; $x_ref; $ref; $long_handle; $ab;\n",
       {{0, 6, ": FileHandle"}, {0, 14, ": Ref"}, {0, 34, ": FileHandle"}}},
      {"@line_nums; @all_lines; @l_strs; @s;\n", {{0, 10, ": @Nums"}, {0, 22, ": @Lines"}, {0, 31, ": @Strs"}}},
      // `substr` gives a string.
      {"substr($s, 1);\n", {{0, 13, ": Str"}, {0, 12, ": Num"}}},
      {"print \"x\";\n", {{0, 9, ": Str"}}},
      {"my $c = sub { 1 };\n", {{0, 17, ": CodeRef"}, {0, 15, ": Num"}}},
      // A hash's hint after its closing brace; a key is a string.
      {"[1]; my $h = {a => 1};\n",
       {{0, 3, ": Array"}, {0, 2, ": Num"}, {0, 21, ": Hash"}, {0, 15, ": Str"}, {0, 20, ": Num"}}},
      {"$o->new; $o->to_string; $o->frobnicate;\n", {{0, 7, ": Object"}, {0, 22, ": Str"}}},
      {"my $self = bless \\Mojo::DOM::HTML->new, ref $class || $class;\n",
       {{0, 60, ": Object"}, {0, 38, ": Object"}, {0, 50, ": Str|Undef"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen(hints_of(c.text).types), c.expected) << c.text;
  const auto literal = hints_of("42;\n").types;
  ASSERT_EQ(literal.size(), 1u);
  EXPECT_EQ(literal[0].tooltip, "Numeric literal");
  // Type hints follow their expression and so pad on the left, the reverse of parameter hints.
  EXPECT_TRUE(literal[0].padding_left);
  EXPECT_FALSE(literal[0].padding_right);
  EXPECT_FALSE(hints_of("my %h;\n").types[0].tooltip.has_value());
}

TEST(InlayHints, RangeKeepsStartDropsEnd) {
  const std::string text = "1;\n2;\n3;\n4; 5;\n";
  // ": Num" after each literal: (3,1) and (3,4) on line 3.
  EXPECT_EQ(seen(hints_of(text, base::WireRange{{3, 0}, {4, 0}}).types),
            (std::vector<Seen>{{3, 1, ": Num"}, {3, 4, ": Num"}}));
  // The filter looks at the hint's position, not the literal's. `4` starts before the range, yet
  // its hint at (3,1) is kept; `5` starts inside it, yet its hint at (3,4) falls on the excluded
  // end.
  EXPECT_EQ(seen(hints_of(text, base::WireRange{{3, 1}, {3, 4}}).types), (std::vector<Seen>{{3, 1, ": Num"}}));
}

// One request gives the parameter hints, then the type hints; a limit keeps
// the first ones of that list, so a capped answer is the uncapped one cut.
TEST(InlayHints, OneRequestKeepsProducerOrderAndLimit) {
  const std::string text = "open(my $fh, '<', $path);\nsub add($x, $y) { }\nadd(1, 2);\n";
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  const parser::ParseOutcome parsed = parser::parse(text);
  const HintDocument doc{text, lines, parsed.tree};
  std::vector<InlayHint> whole = parameter_hints_with_resolver(doc, std::nullopt, nullptr);
  const auto types = trivial_type_hints(doc, std::nullopt);
  whole.insert(whole.end(), types.begin(), types.end());
  ASSERT_EQ(whole.size(), 9u); // 5 parameter hints, then 4 type hints
  // Runs from zero, which must give an empty answer, to one past the full count, which must give
  // all nine. `std::min` keeps the expected slice inside `whole` for that last limit.
  for (std::size_t limit = 0; limit <= whole.size() + 1; ++limit) {
    HintRequest request;
    request.limit = limit;
    const std::vector<InlayHint> want(whole.begin(), whole.begin() + std::min(limit, whole.size()));
    EXPECT_EQ(inlay_hints(doc, request, nullptr), want) << "limit " << limit;
  }
  // A fresh request has both kinds switched on and no range, so clearing one flag must leave
  // exactly the other producer's list.
  HintRequest types_only;
  types_only.parameter_hints = false;
  EXPECT_EQ(inlay_hints(doc, types_only, nullptr), types);
  HintRequest neither = types_only;
  neither.type_hints = false;
  EXPECT_TRUE(inlay_hints(doc, neither, nullptr).empty());
  // A declaration handed down is the one used: the tree's own is not read.
  DeclaredCallables declared;
  declared["add"] = DeclaredCallable{{"left", "right"}, false};
  // The map is passed by address, so `declared` has to outlive `cached`.
  const HintDocument cached{text, lines, parsed.tree, &declared};
  EXPECT_EQ(seen(parameter_hints_with_resolver(cached, std::nullopt, nullptr)).back(), (Seen{2, 7, "right:"}));
}

TEST(InlayHints, SignatureReaders) {
  // The first word is the function's name and is dropped; the rest is split at spaces, lowercased
  // and stripped of slashes and trailing commas. A comma inside a word does not split it, hence
  // `a,b` below.
  EXPECT_EQ(extract_param_names("open FILEHANDLE, MODE, FILENAME"),
            (std::vector<std::string>{"filehandle", "mode", "filename"}));
  EXPECT_EQ(extract_param_names("print FILEHANDLE LIST"), (std::vector<std::string>{"filehandle", "list"}));
  EXPECT_EQ(extract_param_names("split /PATTERN/, EXPR"), (std::vector<std::string>{"pattern", "expr"}));
  EXPECT_EQ(extract_param_names("time"), std::vector<std::string>{});
  EXPECT_EQ(extract_param_names("f A,B"), std::vector<std::string>{"a,b"});
  // Unlike the plain reader, this one leaves out the leading filehandle, which is why
  // `printf("%d", 1)` above starts at `format:`.
  EXPECT_EQ(call_param_names("printf FILEHANDLE FORMAT, LIST"), (std::vector<std::string>{"format", "list"}));
  const parser::ParseOutcome parsed = parser::parse("sub f($x, $y = 1, @rest) { }");
  const parser::Node* sub = find_subroutine_node(parsed.tree, "f");
  ASSERT_NE(sub, nullptr);
  // Names come without sigils, and a default value or a slurpy array does not hide its parameter.
  // The reader wants the signature node itself: given the whole sub, it returns nothing.
  EXPECT_EQ(param_names_from_signature_node(*sub->kind.get_if<parser::kinds::Subroutine>()->signature),
            (std::vector<std::string>{"x", "y", "rest"}));
  EXPECT_TRUE(param_names_from_signature_node(*sub).empty());
}

TEST(InlayHints, FindsSubroutinesAnywhere) {
  const parser::ParseOutcome parsed =
      parser::parse("my $f = sub { 1 };\nif (1) { sub inner { sub deeper { } } }\npackage X { sub add { } }\n");
  const parser::Node* deeper = find_subroutine_node(parsed.tree, "deeper");
  ASSERT_NE(deeper, nullptr);
  // Offset 40 is the `sub` keyword, not the name: the first line takes 19 bytes, and 21 more
  // precede the keyword on the second.
  EXPECT_EQ(deeper->location.start, 40u);
  EXPECT_NE(find_subroutine_node(parsed.tree, "add"), nullptr);
  // An empty name must not match the anonymous sub at the top. Lookup is by the name as declared,
  // so the package-qualified form on the next line finds nothing.
  EXPECT_EQ(find_subroutine_node(parsed.tree, ""), nullptr);
  EXPECT_EQ(find_subroutine_node(parsed.tree, "X::add"), nullptr);
}

TEST(InlayHints, Tooltips) {
  struct Case {
    TooltipFacts facts;
    const char* expected;
  };
  // Kind 1 is a type hint and 2 a parameter hint; another value gets the general text. A ready
  // tooltip or summary wins over one built from the label. A union goes by its first type, so
  // `Str|Undef` reads as a string, and a missing function name becomes `unknown()`.
  const Case cases[] = {
      {{": Str|Undef", 1, {}, {}, {}}, "String value"},
      {{": Int", 1, {}, {}, {}}, "Type annotation"},
      {{": Num", 1, {}, std::string("Numeric literal"), {}}, "Numeric literal"},
      {{": ARRAY", 1, {}, {}, {}}, "Array reference"},
      {{": CodeRef|Undef", 1, {}, {}, {}}, "Code reference (anonymous subroutine)"},
      {{"mode:", 2, {}, {}, std::string("open")}, "open() \xE2\x80\x94 parameter: mode"},
      {{"mode::", 2, {}, {}, {}}, "unknown() \xE2\x80\x94 parameter: mode"},
      {{"mode:", 2, std::string("Opens a file"), {}, std::string("open")}, "Opens a file"},
      {{"x", 7, {}, {}, {}}, "Inlay hint"},
  };
  for (const auto& c : cases) EXPECT_EQ(hint_tooltip(c.facts), c.expected) << c.facts.label;
}

} // namespace
} // namespace vandrel::ide::hints
