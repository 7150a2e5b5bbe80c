// The lints and critic rules that judge each top-level statement by itself,
// run over successive versions of one document with what the previous runs
// learned: after every version their findings equal a run that never saw
// the earlier ones.
#include "ide/critic/native_registry.hpp"
#include "ide/diagnostics/provider.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

struct Version {
  std::string name;
  std::string text;
};

// Each text an edit of the one before: statements with findings of the
// statement-local passes (duplicate keys, printf arity, `defined @x`,
// two-argument and bareword open, system, backticks, string eval, leading
// zeros), one the critic takes from the provider (unreachable code), and
// clean ones, changed, moved, duplicated, split and removed.
std::vector<Version> versions() {
  // Unreachable code: the critic restates the provider's lint.
  const std::string head = "package Reuse;\nuse strict;\nuse warnings;\n\nsub g { return 1; print \"never\"; }\n";
  const std::string a = "sub a { my %h = (k => 1, k => 2); return \\%h; }\n";
  const std::string b = "sub b { printf(\"%s %s\\n\", 1); }\n";
  const std::string c = "sub c { return defined @ARGV; }\n";
  const std::string d = "sub d { open(FH, \"file.txt\"); system(\"ls $ENV{HOME}\"); }\n";
  const std::string e = "sub e { my $x = 1; return $x; }\n";
  const std::string f = "sub f { my $m = 0755; return `ls` . eval \"1\"; }\n";
  const std::string heredoc = "my $doc = <<\"EOT\";\nprintf(\"%s\", 1, 2);\nEOT\n";
  const std::string tail = "1;\n";
  std::vector<Version> out = {
      {"opened", head + a + b + c + d + e + f + heredoc + tail},
      {"typed in a clean sub", head + a + b + c + d + "sub e { my $xy = 1; return $xy; }\n" + f + heredoc + tail},
      {"a finding fixed", head + "sub a { my %h = (k => 1, j => 2); return \\%h; }\n" + b + c + d + e + f + heredoc + tail},
      {"the finding back", head + a + b + c + d + e + f + heredoc + tail},
      {"a line above everything", "# moved\n" + head + a + b + c + d + e + f + heredoc + tail},
      {"a clean statement found dirty", head + a + b + c + d + "sub e { my $x = 1; return defined @x; }\n" + f + heredoc +
                                            tail},
      {"statements duplicated", head + a + a + b + e + e + c + d + f + heredoc + tail},
      {"a statement split", head + a + "sub b {\n    printf(\"%s %s\\n\",\n        1);\n}\n" + c + d + e + f + heredoc +
                                tail},
      {"a heredoc's body changed", head + a + b + c + d + e + f + "my $doc = <<\"EOT\";\nopen(FH, \"x\");\nEOT\n" + tail},
      {"a sub removed", head + a + c + d + e + f + heredoc + tail},
      // A sub defined twice: its repeat moves, changes and goes with the
      // statements around it, or with a package between the two.
      {"a sub defined twice", head + a + c + d + e + "sub c { 2 }\n" + f + tail},
      {"a line above both", "# moved\n" + head + a + c + d + e + "sub c { 2 }\n" + f + tail},
      {"a statement that is no sub between them",
       "# moved\n" + head + a + c + d + "my $z = 1;\n" + e + "sub c { 2 }\n" + f + tail},
      {"typed between them", head + a + c + d + "sub e { my $x = 2; return $x; }\n" + "sub c { 2 }\n" + f + tail},
      {"the repeat edited", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      {"a package between them", head + a + c + d + "package Other;\n" + e + "sub c { 3 }\n" + f + tail},
      {"the package gone", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      // Edits that keep every name (the repeat stays where it was) and
      // edits that change a name, a definition or a package around it.
      {"the first's body edited", head + a + "sub c { return defined @ARGV || 1; }\n" + d + e + "sub c { 3 }\n" + f + tail},
      {"a body broken between them", head + a + c + d + "sub e { my $x = 1; return $x +\n}\n" + "sub c { 3 }\n" + f + tail},
      {"and repaired", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      {"a sub renamed to the repeated name", head + a + c + d + "sub c { my $x = 1; return $x; }\n" + "sub c { 3 }\n" + f + tail},
      {"and back", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      {"a sub only declared", head + a + c + d + "sub e;\n" + "sub c { 3 }\n" + f + tail},
      {"and defined again", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      {"a nested sub of the repeated name", head + a + c + d + "sub e { sub c { 4 } return 1; }\n" + "sub c { 3 }\n" + f + tail},
      {"the nested sub gone", head + a + c + d + e + "sub c { 3 }\n" + f + tail},
      {"a package between them renamed", head + a + c + "package Other;\n" + e + "sub c { 3 }\npackage Reuse;\nsub c { 5 }\n" + f + tail},
      {"to the first's package", head + a + c + "package Reuse;\n" + e + "sub c { 3 }\npackage Reuse;\nsub c { 5 }\n" + f + tail},
      {"a sub's name spaced out", head + a + c + "package Reuse;\n" + "sub  e { my $x = 1; return $x; }\n" + "sub c { 3 }\npackage Reuse;\nsub c { 5 }\n" + f + tail},
      {"the first renamed", head + a + "sub cc { return defined @ARGV; }\n" + d + e + "sub c { 3 }\n" + f + tail},
      {"a statement broken", head + a + b + c + "sub d { open(FH, \"file.txt\"; system(\"ls\"); }\n" + e + f + heredoc +
                                 tail},
      {"the break undone", head + a + b + c + d + e + f + heredoc + tail},
      {"strict removed", "package Reuse;\nuse warnings;\n\nsub g { return 1; print \"never\"; }\n" + a + b + c + d + e + f + heredoc + tail},
      {"strict back", head + a + b + c + d + e + f + heredoc + tail},
      {"everything but one sub gone", head + e + tail},
      {"all back", head + a + b + c + d + e + f + heredoc + tail},
      // Edits whose effect reaches statements they do not touch.
      {"a sub that reads a file lexical", head + "sub h { return $limit == 1; }\n" + a + e + tail},
      {"the lexical declared above it", head + "my $limit = 3;\n" + "sub h { return $limit == 1; }\n" + a + e + tail},
      {"a second definition of a sub", head + "my $limit = 3;\n" + "sub h { return $limit == 1; }\n" + a + e +
                                            "sub h { 2 }\nh();\n" + tail},
      {"the first definition removed", head + "my $limit = 3;\n" + a + e + "sub h { 2 }\nh();\n" + tail},
      {"strict vars switched off in a block", head + "{ no strict 'vars'; $loose = 1; }\n$loose2 = 1;\n" + a + tail},
      {"the variables declared with use vars",
       head + "use vars qw($loose $loose2);\n{ no strict 'vars'; $loose = 1; }\n$loose2 = 1;\n" + a + tail},
      {"a package variable read from another package",
       head + "our $shared = 1;\npackage Other;\nsub r { return $shared == 1; }\npackage Reuse;\n" + a + tail},
      {"its declaration gone", head + "package Other;\nsub r { return $shared == 1; }\npackage Reuse;\n" + a + tail},
      {"a package block around a sub", head + "package Other { sub a { 1 } }\n" + a + "OUT: for (1) { next OUT; }\n" + tail},
      {"the label renamed", head + "package Other { sub a { 1 } }\n" + a + "OUT: for (1) { next OUTER; }\n" + tail},
      // A sub's scope issues hang on what lies outside it: the lexicals
      // declared above it, strictness, a match at file level, the package.
      {"a sub reads an undeclared variable", head + "sub u { return $later; }\n" + e + tail},
      {"the variable declared above it", head + "our $later;\nsub u { return $later; }\n" + e + tail},
      {"the declaration moved below it", head + "sub u { return $later; }\nmy $later = 1;\n" + e + tail},
      {"strict gone", "package Reuse;\nuse warnings;\nsub u { return $later; }\nmy $later = 1;\n" + e + tail},
      {"a lexical only a sub assigns", head + "my $count;\nsub bump { $count = 1; }\nbump();\nprint $count;\n" + e + tail},
      {"a line above it", "# moved\n" + head + "my $count;\nsub bump { $count = 1; }\nbump();\nprint $count;\n" + e + tail},
      {"the assignment gone", head + "my $count;\nsub bump { 1 }\nbump();\nprint $count;\n" + e + tail},
      {"a lexical only a sub reads", head + "my $seen = 0;\nsub mark { return $seen; }\n" + e + tail},
      {"the sub moved down", head + e + "my $seen = 0;\n\nsub mark { return $seen; }\n" + tail},
      {"a capture after a file-level match", head + "'ab' =~ /(a)/;\nsub cap { return $1; }\n" + e + tail},
      {"the match gone", head + "'ab';\nsub cap { return $1; }\n" + e + tail},
      {"an our read after a package switch", head + "our $flag = 1;\npackage Other;\nsub o { return $flag; }\n" + tail},
      {"the package switch gone", head + "our $flag = 1;\nsub o { return $flag; }\n" + tail},
      // A lexical %SIG earlier in the file makes a later handler assignment
      // a lexical's: no global-handler finding there.
      {"a handler set on a lexical %SIG", head + "my %SIG;\n$SIG{__DIE__} = sub { 1 };\n" + a + tail},
      {"the lexical %SIG gone", head + "$SIG{__DIE__} = sub { 1 };\n" + a + tail},
      {"the lexical %SIG back", head + "my %SIG;\n$SIG{__DIE__} = sub { 1 };\n" + a + tail},
      // A sub's shadowing declaration looks up the file's lexical: whether
      // a statement above used it is no part of what the sub did.
      {"a file lexical used above a sub that shadows it",
       head + "my $self = 1;\nprint $self;\nsub s1 { my $self = 2; return $self; }\n" + tail},
      {"the use above gone", head + "my $self = 1;\nsub s1 { my $self = 2; return $self; }\n" + tail},
      // What the file's statements load and declare reaches every sub.
      {"English loaded", head + "use English;\nsub w { return $OS_ERROR; }\n" + tail},
      {"English gone", head + "sub w { return $OS_ERROR; }\n" + tail},
      {"the last word list wins",
       head + "our @v;\nBEGIN { @v = qw($one) }\nBEGIN { @v = qw($two) }\nuse vars @v;\n$two = 1;\n" + tail},
      {"the word lists swapped",
       head + "our @v;\nBEGIN { @v = qw($two) }\nBEGIN { @v = qw($one) }\nuse vars @v;\n$two = 1;\n" + tail},
      // A read of `$@` is judged by the statements before it in its list:
      // an eval or try earlier, or right before it.
      {"a stale read after an eval", head + "eval { die 1 };\nprint 'x';\nprint $@;\n" + e + tail},
      {"the read moved right after it", head + "eval { die 1 };\nprint $@;\nprint 'x';\n" + e + tail},
      {"the eval gone", head + "print 'y';\nprint $@;\nprint 'x';\n" + e + tail},
      {"the eval back", head + "eval { die 1 };\nprint $@;\nprint 'x';\n" + e + tail},
      {"a block reading it after the eval", head + "eval { die 1 };\nprint 'x';\n{ print $@; }\n" + e + tail},
      {"the eval replaced", head + "1;\nprint 'x';\n{ print $@; }\n" + e + tail},
      {"a sub reading it after its own eval", head + "sub t { eval { 1 }; my $z = 1; return $@; }\n" + e + tail},
      {"the sub's read moved up", head + "sub t { eval { 1 }; return $@; }\n" + e + tail},
      // Unreachable code: what follows a file-level exit, and a label inside
      // an unchanged sub that a goto elsewhere reaches, or no longer does.
      {"code after a file-level exit", head + e + "exit 0;\nprint 'after';\nsub late { 1 }\n" + tail},
      {"the exit gone", head + e + "print 'after';\nsub late { 1 }\n" + tail},
      {"a sub's label a goto reaches", head + "sub m { return 1; STEP: print 'x'; }\ngoto STEP if 0;\n" + e + tail},
      {"the goto gone", head + "sub m { return 1; STEP: print 'x'; }\n" + e + tail},
      {"the goto back", head + "sub m { return 1; STEP: print 'x'; }\ngoto STEP if 0;\n" + e + tail},
  };
  return out;
}

std::string critic_record(const critic::CriticFinding& f) {
  std::ostringstream s;
  const auto pos = [&s](const critic::CriticPosition& p) { s << p.byte << '@' << p.line << ':' << p.column; };
  s << f.rule_id << ' ';
  pos(f.range.start);
  s << '-';
  pos(f.range.end);
  s << ' ' << f.title << " | " << f.explanation;
  for (const auto& r : f.related_information) {
    s << " | " << r.message << ' ';
    pos(r.range.start);
  }
  if (f.fix)
    for (const auto& edit : f.fix->edits) {
      s << " | fix " << edit.new_text << ' ';
      pos(edit.range.start);
      pos(edit.range.end);
    }
  return s.str();
}

std::vector<std::string> critic_records(const std::vector<critic::CriticFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(critic_record(f));
  return out;
}

// What the server keeps of a document's runs from one version to the next.
struct Remembered {
  CleanStatements clean;
  CleanStatements unreachable;
  CleanStatements comparisons;
  CleanStatements loop_labels;
  semantic::ScopeMemo memo;
  DuplicateSubsMemo duplicate_subs;

  // The options a run reusing all of it takes, over `keyed`'s statements and nodes.
  ProviderOptions options(const KeyedTree& keyed) {
    ProviderOptions o;
    o.statements = &keyed.statements;
    o.clean_statements = &clean;
    o.clean_unreachable = &unreachable;
    o.clean_comparisons = &comparisons;
    o.clean_loop_labels = &loop_labels;
    o.nodes = &keyed.nodes;
    o.scope_memo = &memo;
    o.duplicate_subs = &duplicate_subs;
    return o;
  }
};

TEST(StatementReuse, ProviderFindingsAfterEachVersionEqualAFreshRun) {
  Remembered kept;
  std::size_t subs_reused = 0;
  for (const auto& v : versions()) {
    SCOPED_TRACE(v.name);
    const auto outcome = parser::parse(v.text);
    const DiagnosticList fresh =
        DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, v.text);
    // As the server runs it: keys and node index from one walk.
    const KeyedTree keyed = keyed_tree(outcome.tree, v.text);
    ProviderOptions options = kept.options(keyed);
    const DiagnosticList reused =
        DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, v.text, options);
    EXPECT_EQ(reused, fresh) << v.text;
    subs_reused += kept.memo.reused();
    // What perl says of the versions whose findings come from statements
    // other than the edited one (perl -c: a global symbol needing a package
    // name is an error; use vars and our declare it).
    const auto errors = std::count_if(fresh.begin(), fresh.end(), [](const Diagnostic& d) {
      return d.severity == DiagnosticSeverity::Error && d.code == "PL103";
    });
    if (v.name == "strict vars switched off in a block" || v.name == "its declaration gone") {
      EXPECT_EQ(errors, 1);
    }
    if (v.name == "the variables declared with use vars" || v.name == "a package variable read from another package" ||
        v.name == "the variable declared above it" || v.name == "strict gone" ||
        v.name == "an our read after a package switch" || v.name == "English loaded" ||
        v.name == "the last word list wins") {
      EXPECT_EQ(errors, 0);
    }
    if (v.name == "a sub reads an undeclared variable" || v.name == "the declaration moved below it" ||
        v.name == "English gone") {
      EXPECT_EQ(errors, 1);
    }
    if (v.name.find("lexical %SIG") != std::string::npos) {
      EXPECT_EQ(std::count_if(fresh.begin(), fresh.end(), [](const Diagnostic& d) { return d.code == "PL602"; }),
                v.name == "the lexical %SIG gone" ? 1 : 0);
    }
    // A lexical that only a sub assigns (called before the read: perl runs
    // the print without a warning) or reads: no uninitialised or unused
    // report, whether the sub's walk was reused or not.
    if (v.name == "a line above it" || v.name == "the sub moved down") {
      EXPECT_FALSE(std::any_of(fresh.begin(), fresh.end(), [](const Diagnostic& d) {
        return d.code == "PL102" || d.code == "PL110";
      }));
    }
    if (v.name == "the use above gone") {
      EXPECT_TRUE(std::any_of(fresh.begin(), fresh.end(), [](const Diagnostic& d) { return d.code == "PL102"; }));
    }
    // Statements before it decide whether a read of `$@` is stale.
    const auto stale = std::count_if(fresh.begin(), fresh.end(), [](const Diagnostic& d) { return d.code == "PL407"; });
    if (v.name == "a stale read after an eval" || v.name == "the eval gone" ||
        v.name == "a block reading it after the eval" || v.name == "the eval replaced" ||
        v.name == "a sub reading it after its own eval") {
      EXPECT_EQ(stale, 1);
    }
    if (v.name == "the read moved right after it" || v.name == "the eval back" || v.name == "the sub's read moved up") {
      EXPECT_EQ(stale, 0);
    }
    // perl runs nothing after a file-level exit but what it compiles (the
    // sub), and a label some goto names may be reached after a return.
    const auto unreachable_at = [&](std::string_view what) {
      return std::count_if(fresh.begin(), fresh.end(), [&](const Diagnostic& d) {
        return d.code == "PL406" && v.text.compare(d.range.start, what.size(), what) == 0;
      });
    };
    if (v.name == "code after a file-level exit") {
      EXPECT_EQ(unreachable_at("print 'after'"), 1);
      EXPECT_EQ(unreachable_at("sub late"), 0);
    }
    if (v.name == "the exit gone") {
      EXPECT_EQ(unreachable_at("print 'after'"), 0);
    }
    if (v.name == "a sub's label a goto reaches" || v.name == "the goto back") {
      EXPECT_EQ(unreachable_at("STEP:"), 0);
    }
    if (v.name == "the goto gone") {
      EXPECT_EQ(unreachable_at("STEP:"), 1);
    }
    if (v.name == "opened") {
      for (const std::string_view code : {"PL405", "PL406", "PL408", "PL500"})
        EXPECT_TRUE(std::any_of(fresh.begin(), fresh.end(), [&](const Diagnostic& d) { return d.code == code; }))
            << code;
    }
  }
  // Unchanged subs were taken from the memo, not walked again.
  EXPECT_GT(subs_reused, 0u);
}

TEST(StatementReuse, CriticFindingsAfterEachVersionEqualAFreshRun) {
  for (const auto profile : {critic::NativeCriticProfile::Recommended, critic::NativeCriticProfile::Strict}) {
    CleanStatements clean;
    const auto registry = critic::NativeCriticRegistry::for_profile(profile);
    critic::CriticConfig config;
    config.min_severity = 1;
    for (const auto& v : versions()) {
      SCOPED_TRACE(v.name);
      const auto outcome = parser::parse(v.text);
      const auto fresh = registry.check({v.text, outcome.tree, config});
      const std::vector<StatementKey> statements = statement_keys(outcome.tree, v.text);
      // The provider's pragma lint codes, as the server hands them over.
      std::vector<std::string> pragma_codes;
      DiagnosticList unreachable;
      ProviderOptions options;
      options.pragma_lint_codes_out = &pragma_codes;
      options.unreachable_code_out = &unreachable;
      (void)DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, v.text,
                                                                              options);
      const auto reused =
          registry.check({v.text, outcome.tree, config}, nullptr, nullptr, {&pragma_codes, &unreachable, &statements, &clean});
      EXPECT_EQ(critic_records(reused), critic_records(fresh)) << v.text;
      if (v.name == "opened") {
        for (const std::string_view id :
             {"native.io.two_arg_open", "native.io.bareword_filehandle", "native.common.printf_format_arity",
              "native.common.deprecated_defined", "native.security.system_exec", "native.security.backtick_exec",
              "native.security.string_eval", "native.common.unreachable_code", "native.testing.require_use_strict"})
          EXPECT_EQ(std::count_if(fresh.begin(), fresh.end(), [&](const auto& f) { return f.rule_id == id; }),
                    id == "native.testing.require_use_strict" ? 0 : 1)
              << id;
      }
    }
  }
}

// Another rule set (an include list) reads nothing the last set learned:
// a statement clean for one rule may hold another's finding.
TEST(StatementReuse, CriticRuleSetChangeStartsAfresh) {
  const std::string text = "sub a { open(FH, \"x\"); }\n";
  const auto outcome = parser::parse(text);
  const std::vector<StatementKey> statements = statement_keys(outcome.tree, text);
  const auto registry = critic::NativeCriticRegistry::for_profile(critic::NativeCriticProfile::Recommended);
  CleanStatements clean;
  critic::CriticConfig only_eval;
  only_eval.min_severity = 1;
  only_eval.include = {"native.security.string_eval"};
  EXPECT_TRUE(registry.check({text, outcome.tree, only_eval}, nullptr, nullptr, {nullptr, nullptr, &statements, &clean}).empty());
  critic::CriticConfig only_open = only_eval;
  only_open.include = {"native.io.two_arg_open"};
  const auto found = registry.check({text, outcome.tree, only_open}, nullptr, nullptr, {nullptr, nullptr, &statements, &clean});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule_id, "native.io.two_arg_open");
}

// A module of many alike subs (as typed in), edited one keystroke or line at
// a time: after each edit the provider's findings and the scope analysis's
// issues (line numbers included) with everything the earlier runs kept
// equal those of a run on the text alone.
std::string module_of(std::size_t subs, const std::string& header = "package Typed;\nuse strict;\nuse warnings;\n\n") {
  std::string t = header;
  for (std::size_t i = 0; i < subs; ++i) {
    const std::string n = std::to_string(i);
    t += "# Accumulates the items of set " + n + ".\nsub name_" + n + " {\n    my ($self, %args) = @_;\n" +
         "    my $value = $args{key_" + n + "} // 'default';\n    for my $item (@{ $self->{items} }) {\n" +
         "        next unless defined $item;\n        $value .= sprintf(\"%s-%d\\n\", $item, " + n + ");\n    }\n" +
         "    return $value;\n}\n\n";
  }
  return t + "1;\n";
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` with `statements` put before its last statement (`1;`), or that
// statement replaced by `last`.
std::string before_last(std::string text, std::string_view statements, std::string_view last = "1;\n") {
  const std::size_t at = text.rfind("1;\n");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, 3, std::string(statements) + std::string(last));
  return text;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(StatementReuse, EditsOfAModuleEqualAFreshRun) {
  const std::string base = module_of(12);
  // A sub with scope issues of its own (an unused and an undeclared
  // variable), whose lines move when lines are added above it.
  const std::string noisy = "sub noisy {\n    my $unused = 1;\n    return $undeclared;\n}\n";
  const std::string with_noisy = replaced(base, "1;\n", noisy + "1;\n");
  std::vector<Version> edits = {
      {"opened", with_noisy},
      {"typed in a comment", replaced(with_noisy, "# Accumulates the items of set 4.", "# Accumulatesx the items of set 4.")},
      {"typed in a sub", replaced(with_noisy, "'default';\n    for my $item (@{ $self->{items} }) {\n        next unless defined $item;\n        $value .= sprintf(\"%s-%d\\n\", $item, 5)",
                                  "'defaults';\n    for my $item (@{ $self->{items} }) {\n        next unless defined $item;\n        $value .= sprintf(\"%s-%d\\n\", $item, 5)")},
      {"broken", replaced(with_noisy, "return $value;\n}\n\n# Accumulates the items of set 6.", "return $value +;\n}\n\n# Accumulates the items of set 6.")},
      {"repaired", with_noisy},
      {"a line above the noisy sub", replaced(with_noisy, "sub noisy {", "\nsub noisy {")},
      {"a line at the top", "\n" + with_noisy},
      {"a sub added", replaced(with_noisy, "sub name_3 {", "sub added { my $x; return $y; }\nsub name_3 {")},
      {"a sub removed", replaced(with_noisy, "sub name_7 {", "sub name_7_gone {")},
      {"the noisy sub removed", base},
      {"the noisy sub back", with_noisy},
      {"a file-level my of a name the subs read", replaced(with_noisy, "use warnings;\n", "use warnings;\nmy $undeclared = 2;\n")},
      {"the file-level my gone", with_noisy},
      {"a file-level my below the subs", before_last(with_noisy, "my $value = 3;\n")},
      {"strict gone", replaced(with_noisy, "use strict;\n", "")},
      {"strict back", with_noisy},
      {"no strict in the middle", replaced(with_noisy, "sub name_6 {", "no strict;\nsub name_6 {")},
      {"another package in the middle", replaced(with_noisy, "sub name_6 {", "package Other;\nsub name_6 {")},
      {"the package line renamed", replaced(with_noisy, "package Typed;", "package Typed2;")},
      {"the first statement changed", replaced(with_noisy, "package Typed;", "package Typed;  ")},
      {"the last statement changed", before_last(with_noisy, "", "2;\n")},
      {"the last statement gone", before_last(with_noisy, "", "")},
      {"the first sub broken", replaced(with_noisy, "sub name_0 {", "sub name_0 {{")},
      {"repaired again", with_noisy},
      {"CRLF", with_crlf(with_noisy)},
      {"typed in a CRLF sub", with_crlf(replaced(with_noisy, "return $undeclared;", "return $undeclared2;"))},
      {"LF again", with_noisy},
      {"a file-level match", replaced(with_noisy, "use warnings;\n", "use warnings;\n'ab' =~ /(a)/;\n")},
      {"a use that loads names", replaced(with_noisy, "use warnings;\n", "use warnings;\nuse English;\n")},
      // Comparisons judged against the file's declarations, bareword opens,
      // assignments in conditions and labelled loop control outside subs.
      {"a comparison in a sub", replaced(with_noisy, "return $value;\n}\n\n# Accumulates the items of set 2.",
                                         "return $value == $later;\n}\n\n# Accumulates the items of set 2.")},
      {"the compared variable declared above", replaced(replaced(with_noisy, "use warnings;\n", "use warnings;\nour $later = 1;\n"),
                                                        "return $value;\n}\n\n# Accumulates the items of set 2.",
                                                        "return $value == $later;\n}\n\n# Accumulates the items of set 2.")},
      {"a bareword open and an assignment in a condition",
       before_last(with_noisy, "open(FH, '<', 'x');\nif (my $got = <FH>) { print $got; }\n")},
      {"a labelled loop outside the subs", before_last(with_noisy, "OUT: for my $i (1, 2) { next OUT if $i; }\n")},
      {"its label renamed", before_last(with_noisy, "OUT: for my $i (1, 2) { next OUTER if $i; }\n")},
      {"typed elsewhere", replaced(before_last(with_noisy, "OUT: for my $i (1, 2) { next OUTER if $i; }\n"),
                                   "set 3.", "set 33.")},
      {"the label defined in a sub", replaced(before_last(with_noisy, "OUT: for my $i (1, 2) { next OUTER if $i; }\n"),
                                              "sub name_3 {", "sub name_3 {\n OUTER: for (1) { last; }")},
  };
  Remembered kept;
  std::size_t subs_reused = 0;
  for (const auto& v : edits) {
    SCOPED_TRACE(v.name);
    const auto outcome = parser::parse(v.text);
    std::vector<semantic::ScopeIssue> fresh_issues;
    ProviderOptions alone;
    alone.scope_issues_out = &fresh_issues;
    const DiagnosticList fresh =
        DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, v.text, alone);
    const KeyedTree keyed = keyed_tree(outcome.tree, v.text);
    std::vector<semantic::ScopeIssue> reused_issues;
    ProviderOptions options = kept.options(keyed);
    options.scope_issues_out = &reused_issues;
    const DiagnosticList reused =
        DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, v.text, options);
    EXPECT_EQ(reused, fresh);
    EXPECT_EQ(reused_issues, fresh_issues);
    subs_reused += kept.memo.reused();
    // The noisy sub's undeclared read is an error wherever it moves, on
    // the line perl names (counted here, not by the analyzer).
    if (v.text.find("return $undeclared;") != std::string::npos && v.text.find("use strict;") != std::string::npos &&
        v.text.find("my $undeclared") == std::string::npos && v.text.find("no strict") == std::string::npos) {
      const std::size_t at = v.text.find("$undeclared;");
      const auto line = static_cast<std::size_t>(std::count(v.text.begin(), v.text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
      EXPECT_EQ(std::count_if(fresh_issues.begin(), fresh_issues.end(), [&](const semantic::ScopeIssue& i) {
                  return i.range.start == at && i.line == line;
                }),
                1);
    }
  }
  // Most subs are taken, not walked, edit after edit.
  EXPECT_GT(subs_reused, edits.size() * 4);
}

// The pragma map kept between versions: after each edit it equals the
// map built from the tree, and it is taken rather than built when no
// statement holding a `use` or `no` changed.
TEST(StatementReuse, PragmaMapsAfterEachEditEqualABuiltOne) {
  const std::string subs = "sub a { my $x = 1; return $x; }\nsub b { no strict 'refs'; return ${\"x\"}; }\n"
                           "sub c { { use feature 'say'; say 1; } return 2; }\n";
  const std::string head = "package P;\nuse strict;\nuse warnings;\n";
  const struct {
    std::string name;
    std::string text;
    bool taken;
  } edits[] = {
      {"opened", head + subs + "1;\n", false},
      {"typed in a sub without a directive", head + replaced(subs, "$x = 1", "$x = 12") + "1;\n", true},
      {"a line above everything", "\n" + head + subs + "1;\n", true},
      {"a sub added between directives", head + "sub n { 1 }\n" + subs + "1;\n", true},
      {"typed in a sub holding a directive", head + replaced(subs, "'refs'; return", "'refs';  return") + "1;\n", false},
      {"typed inside a scoped directive's block", head + replaced(subs, "say 1;", "say 12;") + "1;\n", false},
      {"then above it", "#\n" + head + replaced(subs, "say 1;", "say 12;") + "1;\n", true},
      {"strict gone", "package P;\nuse warnings;\n" + subs + "1;\n", false},
      {"strict back", head + subs + "1;\n", false},
      {"a use added at the end", head + subs + "use utf8;\n1;\n", false},
      {"directives with no space between", "package P;use strict;use warnings;sub a { no strict; 1 }1;\n", false},
      // The sub's scope ends where the next statement starts: whose entry
      // that is cannot be told, so the map is built again.
      {"typed in the last statement", "package P;use strict;use warnings;sub a { no strict; 1 }2;\n", false},
      {"typed there again", "package P;use strict;use warnings;sub a { no strict; 1 }3;\n", false},
      {"a file-level block scoping a directive", head + "{ no warnings; my $y; }\n" + subs + "1;\n", false},
      {"typed after it", head + "{ no warnings; my $y; }\n" + subs + "12;\n", true},
      {"CRLF", with_crlf(head + subs + "1;\n"), false},
      {"typed in a CRLF sub", with_crlf(head + replaced(subs, "$x = 1", "$x = 3") + "1;\n"), true},
      {"broken", head + replaced(subs, "return $x;", "return $x +;") + "1;\n", false},
      {"repaired", head + subs + "1;\n", false},
      {"nothing but a directive", "use strict;", false},
      {"empty", "", false},
  };
  semantic::ScopeMemo memo;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    const auto outcome = parser::parse(e.text);
    const KeyedTree keyed = keyed_tree(outcome.tree, e.text);
    std::vector<std::uint64_t> keys;
    for (const auto& s : keyed.statements) keys.push_back(s.key);
    EXPECT_EQ(memo.pragma_map(outcome.tree, keys, &holds_directive), perl::PragmaTracker::build(outcome.tree));
    // Broken and repaired trees may reshape other statements; the rest is
    // known.
    if (e.name != "broken" && e.name != "repaired") {
      EXPECT_EQ(memo.pragmas_reused(), e.taken);
    }
  }
}

// A key says whether its statement holds a `use` or `no`, at any depth.
TEST(StatementReuse, KeysMarkStatementsHoldingDirectives) {
  const std::string text = "use strict;\nfoo();\nsub a { { no warnings; 1 } }\nsub b { 1 }\nBEGIN { require X; }\n";
  const auto outcome = parser::parse(text);
  std::vector<bool> marked;
  for (const auto& s : statement_keys(outcome.tree, text)) marked.push_back(holds_directive(s.key));
  EXPECT_EQ(marked, (std::vector<bool>{true, false, true, false, false}));
}

// Keys: the same statement text at another offset keeps its key; another
// text, or another heredoc body, does not.
TEST(StatementReuse, KeysFollowTextAndShape) {
  const auto keys_of = [](const std::string& text) {
    const auto outcome = parser::parse(text);
    std::vector<std::uint64_t> out;
    for (const auto& s : statement_keys(outcome.tree, text)) out.push_back(s.key);
    return out;
  };
  const auto moved = keys_of("# a comment\nfoo $x;\n");
  const auto plain = keys_of("foo $x;\n");
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back(), plain[0]);
  EXPECT_NE(keys_of("foo $y;\n")[0], plain[0]);
  // A heredoc's body lies outside its statement's span.
  EXPECT_NE(keys_of("my $d = <<EOT;\none\nEOT\n")[0], keys_of("my $d = <<EOT;\ntwo\nEOT\n")[0]);
}

// Kept keys: the statements a tree kept of an earlier one take their keys
// from it (the hash is not made again), the ones between are hashed, and the
// keys equal those made afresh; keys that do not match the trees' counts are
// not used at all.
TEST(StatementReuse, KeptStatementsTakeTheirKeysFromTheEarlierTree) {
  const auto keys_of = [](const KeyedTree& keyed) {
    std::vector<std::uint64_t> out;
    for (const auto& s : keyed.statements) out.push_back(s.key);
    return out;
  };
  const std::string before = "use strict;\nsub a { 1 }\nsub b { 2 }\nsub c { 3 }\n1;\n";
  const std::string after = "use strict;\nsub a { 1 }\nsub b { 2 + 2 }\nsub new { 4 }\nsub c { 3 }\n1;\n";
  const auto old_tree = parser::parse(before);
  const auto new_tree = parser::parse(after);
  const std::vector<std::uint64_t> old_keys = keys_of(keyed_tree(old_tree.tree, before));
  const std::vector<std::uint64_t> fresh = keys_of(keyed_tree(new_tree.tree, after));
  ASSERT_EQ(old_keys.size(), 5u);
  ASSERT_EQ(fresh.size(), 6u);
  const KeptStatementKeys kept{&old_keys, 2, 2, 5, 6};
  EXPECT_EQ(keys_of(keyed_tree(new_tree.tree, after, kept)), fresh);
  // Marked keys show which were taken rather than made.
  const std::vector<std::uint64_t> marked = {1, 2, 3, 4, 5};
  EXPECT_EQ(keys_of(keyed_tree(new_tree.tree, after, {&marked, 2, 2, 5, 6})),
            (std::vector<std::uint64_t>{1, 2, fresh[2], fresh[3], 4, 5}));
  for (const KeptStatementKeys& wrong : {KeptStatementKeys{&marked, 2, 2, 5, 7}, KeptStatementKeys{&marked, 2, 2, 4, 6},
                                         KeptStatementKeys{&marked, 4, 3, 5, 6}})
    EXPECT_EQ(keys_of(keyed_tree(new_tree.tree, after, wrong)), fresh);
}

// The set of clean statements answers as a plain set would, whatever its
// keys: zero, repeats, keys alike in their low bits, a module's thousands.
// A run's clean statements: kept and added to while the passes stay and
// no held key is found unclean, made anew otherwise, and never more than
// twice the statements (plus a few) however many keys come and go.
TEST(StatementReuse, CleanSetsGrowByWhatARunLearnsWithinBounds) {
  CleanStatements clean;
  renew_clean(clean, "a", {1, 2, 3}, {1, 2, 3}, false);
  for (const std::uint64_t key : {1, 2, 3}) EXPECT_TRUE(clean.keys.contains(key)) << key;
  // Statement 3 gone and 4 new: 3 is still clean should it come back.
  renew_clean(clean, "a", {1, 2, 4}, {4}, false);
  for (const std::uint64_t key : {1, 2, 3, 4}) EXPECT_TRUE(clean.keys.contains(key)) << key;
  // A held key found unclean: only this run's clean ones.
  renew_clean(clean, "a", {1, 4}, {}, true);
  EXPECT_EQ(clean.keys.size(), 2u);
  EXPECT_FALSE(clean.keys.contains(2));
  // Other passes: nothing of the last set.
  renew_clean(clean, "b", {5}, {5}, false);
  EXPECT_EQ(clean.passes, "b");
  EXPECT_EQ(clean.keys.size(), 1u);
  EXPECT_FALSE(clean.keys.contains(1));
  // Ten statements, each round with new keys: bounded, and this round's
  // are always there.
  for (std::uint64_t round = 0; round < 200; ++round) {
    std::vector<std::uint64_t> now;
    for (std::uint64_t i = 0; i < 10; ++i) now.push_back(round * 1000 + i + 7);
    const std::vector<std::uint64_t> added = now;
    renew_clean(clean, "b", std::vector<std::uint64_t>(now), added, false);
    EXPECT_LE(clean.keys.size(), 2 * now.size() + 16);
    EXPECT_LE(clean.keys.size(), clean.keys.room());
    for (const std::uint64_t key : now) EXPECT_TRUE(clean.keys.contains(key)) << key;
  }
}

TEST(StatementReuse, KeySetAnswersAsASet) {
  std::vector<std::vector<std::uint64_t>> cases = {{}, {0}, {7, 7, 7}, {0, 1, 2, 0, 1}};
  std::vector<std::uint64_t> clustered;
  for (std::uint64_t i = 1; i <= 300; ++i) clustered.push_back(i << 32 | i);
  cases.push_back(clustered);
  std::vector<std::uint64_t> many;
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 5000; ++i) many.push_back(x = x * 6364136223846793005ULL + 1442695040888963407ULL);
  cases.push_back(many);
  for (const auto& keys : cases) {
    const StatementKeySet set(keys);
    const std::set<std::uint64_t> plain(keys.begin(), keys.end());
    EXPECT_EQ(set.size(), plain.size());
    EXPECT_EQ(set.empty(), plain.empty());
    for (const std::uint64_t key : keys) EXPECT_TRUE(set.contains(key));
    for (const std::uint64_t probe : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{1} << 32, ~std::uint64_t{0}, x + 1})
      EXPECT_EQ(set.contains(probe), plain.count(probe) == 1) << probe;
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
