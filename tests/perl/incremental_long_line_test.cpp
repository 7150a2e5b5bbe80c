// Minified or generated code: many statements on one line. An edit in the
// middle of a long line must re-lex and re-parse only the statements around
// it (the lexer resynchronises on the same line, the statement window starts
// and ends mid-line), and still equal a fresh parse.
#include "perl/incremental/incremental_state.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

void expect_same_as_fresh(const IncrementalState& state, const std::string& context) {
  const IncrementalState fresh(state.source);
  EXPECT_EQ(state.tree, fresh.tree) << context;
  EXPECT_EQ(state.errors, fresh.errors) << context;
  EXPECT_EQ(state.tokens, fresh.tokens) << context;
  EXPECT_EQ(state.read_to_end_at, fresh.read_to_end_at) << context;
}

// A random keystroke at `at`: the byte there deleted one time in
// `delete_one_in` (where there is one), else one of `typed` inserted.
Edit random_edit(std::mt19937& rng, std::size_t at, unsigned delete_one_in, bool can_delete,
                 const std::vector<std::string>& typed) {
  if (rng() % delete_one_in == 0 && can_delete) return Edit{"", at, at + 1, at};
  const std::string& insert = typed[rng() % typed.size()];
  return Edit{insert, at, at, at + insert.size()};
}

std::string one_long_line(int statements) {
  std::string text = "my $broken = ;\n";
  for (int i = 0; i < statements; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\n";
  return text;
}

TEST(IncrementalLongLine, AnEditInTheMiddleReparsesOnlyTheStatementsAroundIt) {
  const std::string text = one_long_line(5000);
  const std::size_t at = text.find(';', text.size() / 2) + 1;
  struct Case {
    const char* name;
    std::size_t start, old_end;
    std::string insert;
  };
  const std::vector<Case> cases = {
      {"statement typed between two", at, at, "my $w=1;"},
      {"a character inside a statement", at - 2, at - 2, "9"},
      {"a statement broken", at - 1, at, ""},
      {"an operator typed", at - 2, at - 2, "+"},
  };
  for (const Case& c : cases) {
    IncrementalState state{text};
    const std::vector<Edit> edits{Edit{c.insert, c.start, c.old_end, c.start + c.insert.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << c.name;
    expect_same_as_fresh(state, c.name);
    EXPECT_NE(result.value().tree_path, TreeUpdatePath::FullParse) << c.name;
    EXPECT_LT(result.value().parsed_bytes, 200u) << c.name << ": the window must not span the line";
    // The tokens after the edit's statement are kept, moved: about half.
    EXPECT_GT(result.value().reused_tokens * 3, result.value().token_count)
        << c.name << ": the lexer must resynchronise on the line";
  }
}

// Edits near constructs whose reading reaches past the statement: a heredoc
// whose body starts on the next line, a data marker, blocks and patterns.
TEST(IncrementalLongLine, EditsNearBodiesAndMarkersMatchFreshParse) {
  struct Case {
    std::string text;
    std::string after; // the edit goes just after the first occurrence
    std::string insert;
  };
  const std::vector<Case> cases = {
      {"my $a=1;my $b=2;print <<E;my $c=3;my $d=4;my $e=5;\nbody\nE\nmy $f=6;\n", "my $a=1;", "my $x=0;"},
      {"my $a=1;my $b=2;print 1;my $c=3;my $d=4;my $e=5;\nbody\nE\nmy $f=6;\n", "print", " <<E"},
      {"my $a=1;my $b=2;my $c=3;my $d=4;my $e=5;__END__\nmy $f=6;\n", "my $a=1;", "1;"},
      {"my $a=1;my $b=2;my $c=3;my $d=4;my $e=5;\n__END__\nmy $f=6;\n", "my $b=2;", "__END__"},
      {"my $a=1;{my $b=2}my $c=3;my $d=4;my $e=5;\n", "my $a=1;", "if($a)"},
      {"my $a=1;my $b=2/2;my $c=3;my $d=4;my $e=5;\n", "$b=2", "/"},
      {"pack:Crlf;\r\r\n->stri<<m   <}<>o\r\nte\nxs/a/\n", "-", "1"},
      {"f();sub g{1}my $c=3;my $d=4;my $e=5;my $f=6;\n", "f();", "x"},
  };
  for (const Case& c : cases) {
    const std::size_t at = c.text.find(c.after) + c.after.size();
    IncrementalState state{c.text};
    const std::vector<Edit> edits{Edit{c.insert, at, at, at + c.insert.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << c.text;
    expect_same_as_fresh(state, c.text + " + \"" + c.insert + "\"");
  }
}

// A window whose statements outnumber, or fall short of, those it replaces:
// the statements after it shift within the program's own list. Each edit
// lands on the text the previous one left, among blocks and subroutines
// whose checkpoints carry the declarations made before them.
TEST(IncrementalLongLine, WindowsThatChangeTheStatementCountKeepTheRestInPlace) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
    if (i % 50 == 0) text += "sub f" + std::to_string(i) + "{my $w=1;}";
  }
  text += "\n";
  IncrementalState state{text};
  struct Case {
    const char* name;
    std::string after; // the edit starts just after the first occurrence
    std::size_t removed;
    std::string insert;
  };
  const std::vector<Case> cases = {
      {"one statement typed between two", "my $v200=200;", 0, "my $x=1;"},
      {"three statements typed", "my $v210=210;", 0, "my $y=2;{my $z=3;}my $u=4;"},
      {"two statements joined", "my $v220=220", 1, ""},
      {"a statement deleted", "my $v230=230;", 13, ""},
      {"one statement replaced by another", "my $v240=240;", 13, "our $t=5;"},
      {"a block typed between two statements", "my $v260=260;", 0, "{my $q=6;}"},
      {"a statement broken", "my $v270=", 0, "+"},
      {"and mended", "my $v270=", 1, ""},
  };
  for (const Case& c : cases) {
    const std::size_t found = state.source.find(c.after);
    ASSERT_NE(found, std::string::npos) << c.name;
    const std::size_t at = found + c.after.size();
    const std::vector<Edit> edits{Edit{c.insert, at, at + c.removed, at + c.insert.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result.value().tree_path, TreeUpdatePath::StatementWindow) << c.name;
    expect_same_as_fresh(state, c.name);
    EXPECT_EQ(state.parse_checkpoints(), IncrementalState(state.source).parse_checkpoints()) << c.name;
  }
}

// A generated list literal, one statement of thousands of elements: an edit
// inside it re-lexes from a checkpoint after a comma nearby and resumes the
// old tokens soon after, whatever the parse then makes of the statement.
TEST(IncrementalLongLine, AnEditInsideALongListReLexesOnlyNearbyElements) {
  std::string text = "my @numbers = (";
  for (int i = 0; i < 20000; ++i) text += std::to_string(i % 100) + ",";
  text += ");\nprint scalar @numbers;\n";
  const std::size_t at = text.find(',', text.size() / 2) + 1;
  struct Case {
    const char* name;
    std::size_t start, old_end;
    std::string insert;
    bool resumes; // the lexer's state after the edit is the old one
  };
  const std::vector<Case> cases = {
      {"a statement ended inside the list", at, at, ";", true},
      {"a digit typed into an element", at, at, "7", true},
      {"an element typed", at, at, "42,", true},
      {"a comma deleted", at - 1, at, "", true},
      {"a nested list", at, at, "(1,2),", true},
      {"a block opened", at, at, "{", true},
      // The lexer's state differs from here on (a parenthesis left open, a
      // quote or a heredoc body read to the end): no resumption, and still
      // the same tokens.
      {"a nested list opened", at, at, "(", false},
      {"a string opened", at, at, "\"", false},
      {"a heredoc introduced", at, at, "<<E,", false},
  };
  for (const Case& c : cases) {
    IncrementalState state{text};
    const std::vector<Edit> edits{Edit{c.insert, c.start, c.old_end, c.start + c.insert.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << c.name;
    expect_same_as_fresh(state, c.name);
    const IncrementalState fresh(state.source);
    ASSERT_EQ(state.lex_checkpoints.size(), fresh.lex_checkpoints.size()) << c.name;
    for (std::size_t i = 0; i < fresh.lex_checkpoints.size(); ++i) {
      ASSERT_EQ(state.lex_checkpoints[i].byte_offset, fresh.lex_checkpoints[i].byte_offset) << c.name << " " << i;
      ASSERT_EQ(state.lex_checkpoints[i].lexer_state.has_value(), fresh.lex_checkpoints[i].lexer_state.has_value());
      if (state.lex_checkpoints[i].lexer_state) {
        EXPECT_EQ(state.lex_checkpoints[i].lexer_state->position, fresh.lex_checkpoints[i].lexer_state->position);
        EXPECT_EQ(state.lex_checkpoints[i].lexer_state->paren_depth, fresh.lex_checkpoints[i].lexer_state->paren_depth);
      }
    }
    if (c.resumes) {
      EXPECT_GT(result.value().reused_tokens * 3, result.value().token_count)
          << c.name << ": the lexer must resynchronise inside the list";
    }
  }
}

// Generated literals on one line, each one statement: a list, a hash of
// pairs, a call's arguments, with a statement before and after.
struct LargeLiterals {
  std::string list = "my $before = 1;\nmy @n = (";
  std::string hash = "my $before = 1;\nmy %h = (";
  std::string call = "my $before = 1;\npush @n, ";
  LargeLiterals() {
    for (int i = 0; i < 400; ++i) {
      list += std::to_string(i % 100) + ",";
      hash += "k" + std::to_string(i) + " => " + std::to_string(i) + ", ";
      call += "$x" + std::to_string(i % 7) + ", ";
    }
    list += ");\nmy $after = [2];\n";
    hash += ");\nmy $after = [2];\n";
    call += "1;\nmy $after = [2];\n";
  }
};

// One character, or a few, at a time typed into or deleted from the middle
// of each literal, each on the text the edit before left: text that keeps
// the statement's shape (a digit, a blank, an operator and its operand, a
// variable) and text that changes it (a separator, a bracket, a quote, a
// comment, a statement's end, a fat comma, a heredoc, a bareword). After
// every edit the tree, the errors and the tokens equal a fresh parse; some
// edits are re-read as one member alone. Seeded: every run makes the same
// edits.
TEST(IncrementalLongLine, EditsInsideLargeLiteralsMatchFreshParse) {
  const LargeLiterals literals;
  const std::vector<std::string> typed = {"7", "a", " ", ",", "(", ")", "\"", "#", "}", ";", "=>", "[",
                                          "{", "'", "<<", "+1", "*$y", "-", "$z", ".2", "x"};
  std::size_t member_reparses = 0;
  for (const std::string& text : {literals.list, literals.hash, literals.call}) {
    std::mt19937 rng(45);
    IncrementalState state{text};
    const std::size_t literal_start = text.find_first_of("(,", text.find('\n')) + 1;
    const std::size_t literal_end = text.find(");\n", literal_start) != std::string::npos
                                        ? text.find(");\n", literal_start)
                                        : text.find("1;\n", literal_start);
    for (int k = 0; k < 80; ++k) {
      // Somewhere in the literal's middle half, as the text stands now.
      const std::size_t end = literal_end + state.source.size() - text.size();
      const std::size_t span = end - literal_start;
      const std::size_t at = literal_start + span / 4 + rng() % (span / 2);
      const Edit edit = random_edit(rng, at, 3, true, typed);
      const std::string context = text.substr(16, 12) + " edit " + std::to_string(k) + " at " + std::to_string(at) +
                                  " \"" + edit.new_text + "\"";
      auto result = apply_edits(state, std::vector<Edit>{edit});
      ASSERT_TRUE(result) << context;
      if (result.value().tree_path == TreeUpdatePath::ListElement) ++member_reparses;
      const IncrementalState fresh(state.source);
      ASSERT_EQ(state.tree, fresh.tree) << context;
      ASSERT_EQ(state.errors, fresh.errors) << context;
      ASSERT_EQ(state.tokens, fresh.tokens) << context;
      ASSERT_EQ(state.read_to_end_at, fresh.read_to_end_at) << context;
    }
  }
  EXPECT_GT(member_reparses, 0u);
}

// Which edits inside one member of a large literal are re-read as that
// member alone, and which must not be: those that can change the
// statement's shape (a new member, a bracket or quote left open, a comment
// that hides the separators after it, a bareword that may take the members
// after it as its arguments, a low-precedence operator, a statement's end, a
// heredoc). Either way the result equals a fresh parse.
TEST(IncrementalLongLine, OnlyEditsThatKeepTheStatementsShapeReparseOneMember) {
  const LargeLiterals literals;
  struct Case {
    const char* name;
    const std::string* text;
    const char* after; // typed just after the first occurrence of this past the middle
    std::string insert;
    bool one_member;
  };
  const std::vector<Case> cases = {
      {"an operand added to a number", &literals.list, ",57", "+1", true},
      {"a variable times a number", &literals.list, ",57,", "$y*", true},
      {"a subscript on an argument", &literals.call, "$x3", "->[0]", true},
      {"a variable renamed in an argument", &literals.call, "$x3", "9", true},
      {"a hash value made an expression", &literals.hash, "=> 250", "*2", true},
      {"a nested list as an element", &literals.list, ",57,", "[1,2],", false},
      {"a new element", &literals.list, ",57", ",8", false},
      {"a bracket left open", &literals.list, ",57", "(", false},
      {"a string left open", &literals.list, ",57", "\"", false},
      {"a single quote left open", &literals.list, ",57", "'", false},
      {"a comment", &literals.list, ",57", "#", false},
      {"a closing brace", &literals.list, ",57", "}", false},
      {"a statement's end", &literals.list, ",57", ";", false},
      {"a fat comma", &literals.list, ",57", "=>", false},
      {"a heredoc", &literals.list, ",57", "<<", false},
      {"a bareword call", &literals.list, ",57,", "f ", false},
      {"a low-precedence or", &literals.list, ",57", " or 1", false},
      {"a key made a bareword", &literals.hash, ", k250", "x", false},
      {"a repetition", &literals.list, ",57", "x2", false},
  };
  for (const Case& c : cases) {
    const std::string& text = *c.text;
    const std::size_t found = text.find(c.after, text.size() / 2);
    ASSERT_NE(found, std::string::npos) << c.name;
    std::size_t at = found + std::string_view(c.after).size();
    if (std::string_view(c.after).ends_with(',')) --at; // before the comma: still in the member
    if (c.insert == "$y*") at = found + 1;                // at the member's start
    IncrementalState state{text};
    const std::vector<Edit> edits{Edit{c.insert, at, at, at + c.insert.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << c.name;
    expect_same_as_fresh(state, c.name);
    if (c.one_member) {
      EXPECT_EQ(result.value().tree_path, TreeUpdatePath::ListElement) << c.name;
      EXPECT_LT(result.value().parsed_bytes, 64u) << c.name;
    } else {
      EXPECT_NE(result.value().tree_path, TreeUpdatePath::ListElement) << c.name;
    }
  }
}

// A ";" typed after a separator of a long list ends the statement there: the
// members after it start a new one. Typed again and again further on, each
// time in the list the last one left, only the head up to the ";" is parsed
// again when the new statement starts with a member that reads alike at a
// statement's start and no fat comma can make a list a hash; otherwise the
// window or a full parse does it. Either way the result equals a fresh parse.
TEST(IncrementalLongLine, ASemicolonTypedIntoALongListSplitsTheStatement) {
  struct Case {
    const char* name;
    std::string text;
    std::string after; // typed after occurrences of this, from the middle on
    bool split;
  };
  std::string numbers = "my $before = 1;\nmy @n = (";
  std::string mixed = "my $before = 1;\nmy @n = (";
  std::string words = "my $before = 1;\nmy @n = (";
  std::string pairs = "my $before = 1;\nmy %h = (";
  std::string called = "my $before = 1;\nfoo(";
  std::string bare = "my $before = 1;\n";
  for (int i = 0; i < 2000; ++i) {
    numbers += std::to_string(i % 100) + ",";
    mixed += (i % 3 == 0 ? "$x" + std::to_string(i) : i % 3 == 1 ? "'s'" : std::to_string(i) + "+1") + ", ";
    words += std::string(i % 2 == 0 ? "f" : "1") + ",";
    pairs += "k" + std::to_string(i) + " => " + std::to_string(i) + ", ";
    called += std::to_string(i) + ",";
    bare += std::to_string(i) + ",";
  }
  numbers += ");\nmy $after = [2];\n";
  mixed += ");\nmy $after = [2];\n";
  words += ");\nmy $after = [2];\n";
  pairs += ");\nmy $after = [2];\n";
  called += ");\nmy $after = [2];\n";
  bare += "9;\nmy $after = [2];\n";
  const std::vector<Case> cases = {
      {"numbers", numbers, ",", true},
      {"variables, strings and sums", mixed, ", ", true},
      {"after blanks", mixed, ",", true},
      {"a bareword after the semicolon", words, "1,", false},
      {"pairs", pairs, ", ", false},
      {"arguments", called, ",", true},
      {"a bare list", bare, ",", true},
  };
  for (const Case& c : cases) {
    IncrementalState state{c.text};
    std::size_t from = c.text.size() / 2;
    std::size_t splits = 0;
    for (int k = 0; k < 6; ++k) {
      const std::size_t found = state.source.find(c.after, from);
      ASSERT_NE(found, std::string::npos) << c.name;
      const std::size_t at = found + c.after.size();
      const std::string context = std::string(c.name) + " edit " + std::to_string(k);
      auto result = apply_edits(state, std::vector<Edit>{Edit{";", at, at, at + 1}});
      ASSERT_TRUE(result) << context;
      expect_same_as_fresh(state, context);
      EXPECT_EQ(state.parse_checkpoints(), IncrementalState(state.source).parse_checkpoints()) << context;
      if (result.value().tree_path == TreeUpdatePath::StatementSplit) {
        ++splits;
        // After the first split the head runs from the last ";" on.
        if (k > 0) {
          EXPECT_LT(result.value().parsed_bytes, 1024u) << context;
        }
      }
      from = at + 80;
    }
    if (c.split) {
      EXPECT_GE(splits, 4u) << c.name;
    } else {
      EXPECT_EQ(splits, 0u) << c.name;
    }
  }
}

// Random edits among ";"s typed into long lists (numbers, variables and
// strings, a call's arguments, a bare list): each on the text the edit before
// left, so that statements are split, split again, joined and broken in
// turn. After every edit the result equals a fresh parse; some edits split.
// Seeded: every run makes the same edits.
TEST(IncrementalLongLine, RandomEditsAmongSplitListsMatchFreshParse) {
  std::string numbers = "my $before = 1;\nmy @n = (";
  std::string mixed = "my $before = 1;\nmy @n = (";
  std::string called = "my $before = 1;\nfoo(";
  for (int i = 0; i < 3000; ++i) {
    numbers += std::to_string(i % 100) + ",";
    mixed += (i % 3 == 0 ? "$x" + std::to_string(i % 10) : i % 3 == 1 ? "'s'" : std::to_string(i) + "+1") + ", ";
    called += std::to_string(i % 10) + ", ";
  }
  numbers += ");\nmy $after = [2];\n";
  mixed += ");\nmy $after = [2];\n";
  called += "1);\nmy $after = [2];\n";
  const std::vector<std::string> typed = {";", ";", ";", ";", ",", "7", " ", "$z", "f", "=>", "'", "#", "(", ")",
                                          "{", "}", "\n", "or 1", "if 1", "<<E"};
  std::size_t splits = 0;
  for (const std::string& text : {numbers, mixed, called}) {
    std::mt19937 rng(451);
    IncrementalState state{text};
    for (int k = 0; k < 60; ++k) {
      // After a separator in the middle half of the text as it stands now,
      // or anywhere there.
      const std::size_t size = state.source.size();
      std::size_t at = size / 4 + rng() % (size / 2);
      if (rng() % 4 != 0) {
        const std::size_t comma = state.source.find(',', at);
        if (comma != std::string::npos) at = comma + 1;
      }
      const Edit edit = random_edit(rng, at, 5, true, typed);
      const std::string context = text.substr(16, 12) + " edit " + std::to_string(k) + " at " + std::to_string(at) +
                                  " \"" + edit.new_text + "\"";
      auto result = apply_edits(state, std::vector<Edit>{edit});
      ASSERT_TRUE(result) << context;
      if (result.value().tree_path == TreeUpdatePath::StatementSplit) ++splits;
      const IncrementalState fresh(state.source);
      ASSERT_EQ(state.tree, fresh.tree) << context;
      ASSERT_EQ(state.errors, fresh.errors) << context;
      ASSERT_EQ(state.tokens, fresh.tokens) << context;
      ASSERT_EQ(state.read_to_end_at, fresh.read_to_end_at) << context;
    }
  }
  EXPECT_GT(splits, 0u);
}

// An edit in a statement holding a long list of plain numbers: the window's
// parse leaves out the runs of members far from the edit and puts them back,
// whether the parser keeps them in a list or drops them with a failed
// statement. Every edit equals a fresh parse; where nothing reads across a
// run (a brace, a heredoc) and the text after the edit reads as before, the
// parse covers only a small part of the text.
TEST(IncrementalLongLine, AnEditInALongDeclaredListLeavesFarMembersUnparsed) {
  const auto list_of = [](int count, const std::string& separator) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::to_string(i % 100) + separator;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string after; // typed after the first occurrence from the middle on
    std::string typed;
    std::size_t erased = 0; // bytes erased there first
    bool small;             // parses far less than the text
  };
  const auto repeated = [](const std::string& item, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += item;
    return out;
  };
  const std::string numbers = list_of(20000, ",");
  const std::string declared = "my @numbers = (" + numbers + ");\n";
  const std::vector<Case> cases = {
      {"a semicolon in a declared list", declared, ",", ";", 0, true},
      {"a semicolon in a declared list with more after it", "my $x = 1;\n" + declared + "print 1;\nmy $y = 2;\n", ",",
       ";", 0, true},
      {"a comma erased", declared, "5", "", 1, true},
      // The lexer counts brackets: after one it reads on otherwise, and
      // only the members before it are left out.
      {"a closer", declared, ",", ")", 0, false},
      {"an opener", declared, ",", "(", 0, false},
      {"a fat comma", declared, "7", "=>", 0, true},
      {"a member typed", declared, ",", "42,", 0, true},
      {"a bareword", declared, ",", "foo ", 0, true},
      {"lines of members", "my @n = (\n" + list_of(20000, ",\n    ") + ");\n", ",", ";", 0, true},
      {"a call's arguments", "foo(" + numbers + "1);\n", ",", ";", 0, true},
      {"an anonymous array", "my $r = [" + numbers + "];\n", ",", ";", 0, true},
      // The statement after it is parsed whole, to be compared.
      {"a statement after the list on its line", "my @n = (" + numbers + "); my @m = (" + numbers + ");\n", ",", ";",
       0, false},
      {"a brace before the list", "my $h = { k => [" + numbers + "] };\n", ",", ";", 0, false},
      {"a heredoc before lines of members", "my @n = (<<E, 1,\nbody\nE\n" + list_of(20000, ",\n") + ");\n", ",", ";", 0,
       false},
      {"strings", "my @s = (" + repeated("'s',", 20000) + ");\n", "'s',", ";", 0, false},
  };
  for (const Case& c : cases) {
    IncrementalState state{c.text};
    const std::size_t found = c.text.find(c.after, c.text.size() / 2);
    ASSERT_NE(found, std::string::npos) << c.name;
    const std::size_t at = found + c.after.size();
    auto result = apply_edits(state, std::vector<Edit>{Edit{c.typed, at, at + c.erased, at + c.typed.size()}});
    ASSERT_TRUE(result) << c.name;
    expect_same_as_fresh(state, c.name);
    if (c.small) {
      EXPECT_LT(result.value().parsed_bytes, c.text.size() / 4) << c.name;
    }
    // Typed on into what the first edit left: the runs move, split and join.
    for (int k = 1; k < 4; ++k) {
      const std::size_t next = state.source.find(',', at + 97 * k);
      if (next == std::string::npos) break;
      const std::string context = std::string(c.name) + " then edit " + std::to_string(k);
      ASSERT_TRUE(apply_edits(state, std::vector<Edit>{Edit{k % 2 ? ";" : "", next + 1, next + 1 + (k % 2 ? 0 : 1),
                                                            next + 1 + (k % 2 ? 1 : 0)}}))
          << context;
      expect_same_as_fresh(state, context);
    }
  }
}

// Random edits in and around long lists of numbers (on one line and over
// lines, declared, called, nested, with a statement around them): after
// every edit the result equals a fresh parse. Seeded.
TEST(IncrementalLongLine, RandomEditsInLongNumberListsMatchFreshParse) {
  std::string text = "use strict;\nmy @a = (";
  for (int i = 0; i < 3000; ++i) text += std::to_string(i % 1000) + (i % 50 == 49 ? ",\n" : ", ");
  text += ");\nfoo(1, [";
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7 % 100) + ",";
  text += "], 2);\nmy %h = (k => 1);\n";
  const std::vector<std::string> typed = {";", ";", ",", "7", " ", "$z", "f", "=>", "'", "#", "(", ")",
                                          "[", "]", "{", "}", "\n", "or 1", "<<E", "/", "q(", ");"};
  std::mt19937 rng(977);
  IncrementalState state{text};
  for (int k = 0; k < 80; ++k) {
    const std::size_t size = state.source.size();
    std::size_t at = rng() % size;
    if (rng() % 3 != 0) {
      const std::size_t comma = state.source.find(',', at);
      if (comma != std::string::npos) at = comma + 1;
    }
    const Edit edit = random_edit(rng, at, 5, at < size, typed);
    const std::string context = "edit " + std::to_string(k) + " at " + std::to_string(at) + " \"" + edit.new_text + "\"";
    auto result = apply_edits(state, std::vector<Edit>{edit});
    ASSERT_TRUE(result) << context;
    const IncrementalState fresh(state.source);
    ASSERT_EQ(state.tree, fresh.tree) << context;
    ASSERT_EQ(state.errors, fresh.errors) << context;
    ASSERT_EQ(state.tokens, fresh.tokens) << context;
  }
}

} // namespace
} // namespace vandrel::perl
