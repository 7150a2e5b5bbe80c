// Builtin-function tables: membership in the name set, the contents and
// writing rules of the signature table, and its one-time shared construction.
#include "lexer/builtins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::lexer {
namespace {

// The order must be strict: adjacent_find stops at the first pair where a is not less than b,
// which catches a duplicate as well as a misplaced name in one pass. File tests come first because
// '-' sorts before letters.
TEST(BuiltinNames, AreSortedUniqueAndAllMembers) {
  const auto names = builtin_names();
  ASSERT_EQ(names.size(), kBuiltinNameCount);
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(),
                                 [](auto a, auto b) { return !(a < b); }) == names.end());
  for (auto name : names) EXPECT_TRUE(is_builtin(name)) << name;
  EXPECT_EQ(names.front(), "-A");
  EXPECT_EQ(names.back(), "write");
}

// Matching is exact: case counts, blanks are not trimmed and a CORE:: prefix is not removed.
// getpid, format, package and import are no members here although the signature table describes
// them.
TEST(BuiltinNames, MembershipOfRepresentativeWords) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"my", true}, {"our", true}, {"local", true}, {"state", true}, {"-e", true},
      {"-X", true}, {"utf8::encode", true}, {"XSLoader::load", true},
      {"DynaLoader::bootstrap", true}, {"print", true}, {"wantarray", true},
      {"getprotobynumber", true}, {"utf8::native_to_unicode", true},
      {"", false}, {"Print", false}, {"PRINT", false}, {"CORE::print", false},
      {"getpid", false}, {"format", false}, {"package", false}, {"import", false},
      {"-E", false}, {"-", false}, {"utf8::", false}, {"XSLoader::Load", false},
      {"first", false}, {"croak", false}, {" print", false}, {"print ", false},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(is_builtin(word), expected) << "'" << word << "'";
}

TEST(BuiltinNames, NearMissesOfEveryNameAreNotMembers) {
  // The hash picks one candidate; only an exact byte match may answer true.
  const auto names = builtin_names();
  // A changed name can be another real one, as printf without its last letter is print, so check
  // skips whatever is in this set.
  const std::set<std::string_view> all(names.begin(), names.end());
  auto check = [&](const std::string& w) {
    if (!all.contains(w)) {
      EXPECT_FALSE(is_builtin(w)) << "'" << w << "'";
    }
  };
  for (auto name : names) {
    std::string s(name);
    check(s + "x");
    // The NUL is added as a counted string; appending the literal "\0" would add nothing. It
    // proves that the length is compared too and the match does not stop at a terminator.
    check(s + std::string(1, '\0'));
    check(s.substr(0, s.size() - 1));
    check(s.substr(1));
    std::string upper = s;
    // Flipping bit 0x20 changes the case of an ASCII letter, in either direction. The index is
    // valid because no name is empty: the list is sorted and starts with "-A".
    upper[upper.size() - 1] = static_cast<char>(upper.back() ^ 0x20);
    check(upper);
  }
  EXPECT_FALSE(is_builtin(std::string(4096, 'a')));
  EXPECT_FALSE(is_builtin("\xff\xfe"));
}

// The table's keys must be the builtin names minus the first list plus the second, compared as
// whole sets. A new builtin name therefore needs either a signature or an entry in not_in_table,
// and giving one of the listed names a signature means taking it out of that list.
TEST(BuiltinSignatures, KeysAreTheNameSetWithItsDocumentedDifferences) {
  const auto& table = create_builtin_signatures();
  EXPECT_EQ(table.size(), kBuiltinSignatureCount);

  const std::set<std::string_view> not_in_table = {
      "crypt", "fc", "local", "msgctl", "msgget", "msgrcv", "msgsnd", "my", "our", "semctl",
      "semget", "semop", "shmctl", "shmget", "shmread", "shmwrite", "state", "sysseek", "utime"};
  const std::set<std::string_view> only_in_table = {"format", "getpid", "import", "no",
                                                   "package", "unimport"};
  std::set<std::string_view> expected;
  for (auto name : builtin_names()) {
    if (!not_in_table.contains(name)) expected.insert(name);
  }
  expected.insert(only_in_table.begin(), only_in_table.end());
  std::set<std::string_view> keys;
  for (const auto& [name, sig] : table) keys.insert(name);
  EXPECT_EQ(keys, expected);
  // A name without a signature is looked up as null, so callers have to test the pointer even for
  // a word that is_builtin accepts.
  for (auto name : not_in_table) EXPECT_EQ(find_builtin_signature(name), nullptr) << name;
  for (auto name : only_in_table) EXPECT_NE(find_builtin_signature(name), nullptr) << name;
  EXPECT_EQ(find_builtin_signature("Print"), nullptr);
  EXPECT_EQ(find_builtin_signature(""), nullptr);
}

struct Row {
  std::string_view name;
  std::vector<std::string_view> forms;
  std::string_view description;
};

// The forms are compared as a vector, so their order is fixed too: longer forms come before
// shorter ones, as with split, and a bare name stands at the end.
TEST(BuiltinSignatures, RowsQuotedToUsersAreExact) {
  const std::vector<Row> rows = {
      {"print", {"print FILEHANDLE LIST", "print FILEHANDLE", "print LIST", "print"},
       "Prints a string or list of strings to a filehandle"},
      {"printf", {"printf FILEHANDLE FORMAT, LIST", "printf FORMAT, LIST"}, "Prints a formatted string"},
      {"open", {"open FILEHANDLE, MODE, FILENAME", "open FILEHANDLE, EXPR", "open FILEHANDLE"},
       "Opens a file"},
      {"split", {"split /PATTERN/, EXPR, LIMIT", "split /PATTERN/, EXPR", "split /PATTERN/", "split"},
       "Splits string into list"},
      {"sort", {"sort BLOCK LIST", "sort SUBNAME LIST", "sort LIST"}, "Sorts a list"},
      {"system", {"system LIST", "system PROGRAM LIST"}, "Executes system command"},
      {"goto", {"goto LABEL", "goto EXPR", "goto &NAME"}, "Goes to label or subroutine"},
      {"use",
       {"use MODULE VERSION LIST", "use MODULE VERSION", "use MODULE LIST", "use MODULE", "use VERSION"},
       "Imports module"},
      {"format", {"format NAME ="}, "Declares format"},
      {"fork", {"fork"}, "Creates a child process"},
      {"-e", {"-e FILE", "-e"}, "File test operator"},
      {"die", {"die LIST", "die"},
       "Raises an exception. Prefer Carp::croak in modules. Exception lands in $@ after eval"},
      {"socket", {"socket SOCKET, DOMAIN, TYPE, PROTOCOL"},
       "Creates a socket. Returns true on success or undef on failure. See perldoc -f socket"},
      {"bootstrap", {"bootstrap MODULE, VERSION"}, "Bootstraps an XS extension via DynaLoader"},
      {"utf8::downgrade", {"utf8::downgrade SCALAR, FAIL_OK", "utf8::downgrade SCALAR"},
       "Attempts to convert SCALAR in-place out of Perl's internal UTF-8 encoding; clears the "
       "UTF-8 flag. Fails if any character is above U+00FF; croaks unless FAIL_OK is true, in "
       "which case a false value is returned (see perldoc utf8)"},
      {"length", {"length EXPR", "length"}, "Returns the number of characters in a string"},
  };
  for (const auto& row : rows) {
    const auto* sig = find_builtin_signature(row.name);
    // Ends the test on a missing row, before the pointer is used below.
    ASSERT_NE(sig, nullptr) << row.name;
    EXPECT_EQ(sig->signatures, row.forms) << row.name;
    EXPECT_EQ(sig->description, row.description) << row.name;
  }
  EXPECT_EQ(find_builtin_signature("DynaLoader::bootstrap")->description,
            find_builtin_signature("bootstrap")->description);
}

TEST(BuiltinSignatures, EveryFileTestSharesTheSameShape) {
  std::size_t file_tests = 0;
  for (auto name : builtin_names()) {
    if (name.size() != 2 || name[0] != '-') continue;
    ++file_tests;
    const auto* sig = find_builtin_signature(name);
    ASSERT_NE(sig, nullptr) << name;
    // The joined string is a temporary that the vector only views. It lives until the comparison
    // is over, so the vector must not be moved out into a variable of its own.
    EXPECT_EQ(sig->signatures, (std::vector<std::string_view>{std::string(name) + " FILE", name}));
    EXPECT_EQ(sig->description, "File test operator");
  }
  // Keeps the loop from passing with nothing matched, and notices a file test being added or
  // dropped.
  EXPECT_EQ(file_tests, 27u);
}

// An argument word: an upper-case placeholder, or one of the literal shapes.
bool is_argument_word(std::string_view w) {
  // The lone "=" is there for "format NAME =".
  if (w == "=") return true;
  // Slashes and a leading & are peeled off, so /PATTERN/ is judged as PATTERN and &NAME as NAME.
  // The size tests leave a bare "//" or "&" whole, and the character check then refuses it.
  if (w.size() > 2 && w.front() == '/' && w.back() == '/') w = w.substr(1, w.size() - 2);
  else if (w.size() > 1 && w.front() == '&') w.remove_prefix(1);
  // The empty test is needed because all_of is true for an empty range; it is how doubled or
  // trailing separators are caught.
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

TEST(BuiltinSignatures, EveryEntryFollowsTheWritingRules) {
  for (const auto& [name, sig] : create_builtin_signatures()) {
    SCOPED_TRACE(std::string(name));
    ASSERT_FALSE(sig.signatures.empty());
    for (std::size_t i = 0; i < sig.signatures.size(); ++i) {
      const std::string_view form = sig.signatures[i];
      ASSERT_TRUE(form.starts_with(name)) << form;
      if (form.size() == name.size()) {
        EXPECT_EQ(i + 1, sig.signatures.size()) << "bare form must come last";
        continue;
      }
      // The form starts with the name and is longer, so this index is within it. The check stops a
      // longer word that merely begins with the name.
      ASSERT_EQ(form[name.size()], ' ') << form;
      // Arguments: words separated by ", " or by a single space.
      std::string_view args = form.substr(name.size() + 1);
      std::size_t from = 0;
      // With <= a trailing separator leaves from equal to the size, which gives one more, empty
      // word that fails. For "FILEHANDLE, EXPR" the words are 0 to 10 and 12 to 16; from then
      // becomes 17 and the loop ends.
      while (from <= args.size()) {
        // find_first_of takes ", " as a set of two characters, not as a sequence, so it stops at a
        // comma or a space, whichever comes first.
        std::size_t to = args.find_first_of(", ", from);
        if (to == std::string_view::npos) to = args.size();
        EXPECT_TRUE(is_argument_word(args.substr(from, to - from))) << form;
        // A comma must be followed by a space; stepping onto that space here lets the next word
        // begin after the pair.
        if (to < args.size() && args[to] == ',') {
          EXPECT_TRUE(to + 1 < args.size() && args[to + 1] == ' ') << form;
          ++to;
        }
        from = to + 1;
      }
    }
    const std::set<std::string_view> distinct(sig.signatures.begin(), sig.signatures.end());
    EXPECT_EQ(distinct.size(), sig.signatures.size());
    // Must come before front and back, which are undefined on an empty view.
    ASSERT_FALSE(sig.description.empty());
    EXPECT_TRUE(sig.description.front() >= 'A' && sig.description.front() <= 'Z') << sig.description;
    EXPECT_NE(sig.description.back(), '.') << sig.description;
    EXPECT_EQ(sig.description.find('\n'), std::string_view::npos);
  }
}

// Under ctest each test runs in its own process, so here the threads race for
// the very first build.
TEST(BuiltinSignatures, TableIsBuiltOnceAndSharedAcrossThreads) {
  constexpr int kThreads = 8;
  // Holds all eight threads until the last has arrived, so that their calls fall together instead
  // of one after another as the threads are created.
  std::latch start(kThreads);
  std::vector<const BuiltinSignatureTable*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop goes on changing it; the latch and the vector are taken by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element and the vector is not resized, so no lock is needed;
      // the joins make the writes visible to the checks.
      seen[static_cast<std::size_t>(i)] = &create_builtin_signatures();
    });
  }
  for (auto& t : threads) t.join();
  // Addresses are compared, not contents: equal tables built twice would fail.
  for (const auto* p : seen) EXPECT_EQ(p, &create_builtin_signatures());
  EXPECT_EQ(create_builtin_signatures().size(), kBuiltinSignatureCount);
}

} // namespace
} // namespace vandrel::lexer
