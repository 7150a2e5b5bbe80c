// Signature help: the call around the cursor, the argument it is in, and
// the signature each source gives, in the order the sources are asked.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_text.hpp"

#include "ide/signature/builtin_signatures.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"

namespace {

namespace sg = vandrel::ide::signature;

// Signature help with the cursor just after the `nth` occurrence of `marker`.
std::optional<sg::SignatureHelp> help_after(const std::string& text, std::string_view marker,
                                            const sg::SignatureSources& extra = {}, int nth = 0) {
  // `nth` counts from zero. The next search starts one byte after the last match, so overlapping
  // occurrences count too.
  std::size_t at = text.find(marker);
  while (nth-- > 0) at = text.find(marker, at + 1);
  EXPECT_NE(at, std::string::npos) << marker;
  const auto parsed = vandrel::parser::parse(text);
  sg::SignatureSources sources = extra;
  // `sources` holds a bare pointer into `parsed`, so `parsed` must stay alive until
  // `signature_help` returns. Any tree set in `extra` is replaced here.
  sources.tree = &parsed.tree;
  return sg::signature_help(text, at + marker.size(), sources);
}

TEST(BuiltinSignatures, Table) {
  const auto& table = sg::builtin_signature_table();
  EXPECT_EQ(table.size(), 127u);
  // Strictly rising names prove both that the table is sorted and that no name appears twice.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
  using Sig = sg::BuiltinSignature;
  EXPECT_EQ(sg::get_builtin_function_signature("push"), (Sig{"push ARRAY, LIST", {"ARRAY", "LIST"}}));
  // Parameters are not always parted by commas: BLOCK and LIST are two parameters although the
  // label has only a space between them.
  EXPECT_EQ(sg::get_builtin_function_signature("map"), (Sig{"map BLOCK LIST", {"BLOCK", "LIST"}}));
  EXPECT_EQ(sg::get_builtin_function_signature("open"),
            (Sig{"open FILEHANDLE, MODE, EXPR", {"FILEHANDLE", "MODE", "EXPR"}}));
  EXPECT_EQ(sg::get_builtin_function_signature("split"),
            (Sig{"split /PATTERN/, EXPR, LIMIT", {"/PATTERN/", "EXPR", "LIMIT"}}));
  EXPECT_EQ(sg::get_builtin_function_signature("print"), (Sig{"print LIST", {"LIST"}}));
  // A builtin that takes no arguments still has an entry, with its bare name as label and an empty
  // list. That differs from a name the table lacks.
  for (std::string_view bare : {"time", "times", "fork", "wait"})
    EXPECT_EQ(sg::get_builtin_function_signature(bare), (Sig{std::string(bare), {}}));
  // Lookup is exact: a capital letter or a trailing space is enough to miss.
  for (std::string_view missing : {"Push", "say", "sprintf2", "x", "getprotobynumber", "printf "})
    EXPECT_FALSE(sg::get_builtin_function_signature(missing)) << missing;
}

TEST(FunctionContext, CallNameAndArgument) {
  // A missing `name` means that no call is found at all. The last row's empty `name` is different:
  // a context is found, but nothing stands between `::` and the parenthesis.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> name;
    std::size_t active = 0;
  };
  // `active` is a comma count at the call's own level. In `frobnicate(1, [2, 3], ` the comma
  // within the brackets is left out, which gives 2, while the one in the quoted "a, b" is counted
  // and also gives 2. A `=>` adds nothing. The innermost open parenthesis decides: in `func(1, (2,
  // ` it has no name before it, and the search does not fall back to `func`. Qualified names are
  // cut to their last part.
  const std::vector<Case> cases = {
      {"add(1, ", "add", 1},
      {"frobnicate(1, [2, 3], ", "frobnicate", 2},
      {"func(\"a, b\", ", "func", 2},
      {"f(a => 1, ", "f", 1},
      {"CORE::push(@list, ", "push", 1},
      {"Foo::bar(", "bar", 0},
      {"$obj->render(", "render", 0},
      {"x(", "x", 0},
      {"my $é = f(1, ", "f", 1},
      {"func(1, (2, ", std::nullopt},
      {"$code->(1, ", std::nullopt},
      {"my @list = (1, ", std::nullopt},
      {"(", std::nullopt},
      {"", std::nullopt},
      {"Foo::(", ""},
  };
  for (const auto& c : cases) {
    const auto context = sg::find_function_context(c.text, c.text.size());
    ASSERT_EQ(context.has_value(), c.name.has_value()) << c.text;
    if (!context) continue;
    EXPECT_EQ(context->name, *c.name) << c.text;
    EXPECT_EQ(context->active_parameter, c.active) << c.text;
  }
  // The numbers are the lengths of the strings, which puts the cursor just after "(". Blanks
  // around the arrow and before the parenthesis are accepted, but a qualified name after the arrow
  // does not count as a method call here.
  EXPECT_TRUE(sg::is_method_call_context("$obj->render(", 13));
  EXPECT_TRUE(sg::is_method_call_context("$obj -> render (", 16));
  EXPECT_FALSE(sg::is_method_call_context("render(", 7));
  EXPECT_FALSE(sg::is_method_call_context("$obj->Base::name(", 17));
}

TEST(SignatureHelp, SourcesInOrder) {
  // One document serves all the cases, and `help_after` takes the first match of a marker. The
  // declarations write no "(" directly after the name, so a marker such as "f(" lands on the call.
  // Keep that in mind when adding text.
  const std::string text = "sub add { my ($x, $y) = @_; return $x + $y }\nadd(1, 2);\n"
                           "sub f ($a, $b = 2, @rest) { }\nf(1);\nsub noargs { return 1 }\nnoargs();\n"
                           "sub m { my $self = shift; }\nm();\nmy @a; push(@a, 1);\nmy @l = (1, 2);\n"
                           "frobnicate(1, [2, 3], 4);\nsub Util::trim { my ($s) = @_; }\ntrim($v);\n";
  const auto add = help_after(text, "add(1, ");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->signature, (sg::SignatureInformation{"sub add($x, $y)", "User-defined function 'add'", {"$x", "$y"},
                                                      sg::SignatureSource::UserDefined}));
  EXPECT_EQ(add->active_parameter, 1u);
  EXPECT_EQ(add->active_signature, 0u);
  // The default value of `$b` is left out of the label.
  EXPECT_EQ(help_after(text, "f(")->signature.label, "sub f($a, $b, @rest)");
  EXPECT_EQ(help_after(text, "noargs(")->signature,
            (sg::SignatureInformation{"sub noargs", "User-defined function 'noargs'", {}, sg::SignatureSource::UserDefined}));
  // A body that only shifts `$self` gives no parameters, so the label has no parentheses.
  EXPECT_EQ(help_after(text, "m(", {}, 0)->signature.label, "sub m");
  const auto push = help_after(text, "push(@a, ");
  EXPECT_EQ(push->signature, (sg::SignatureInformation{"push ARRAY, LIST", std::nullopt, {"ARRAY", "LIST"},
                                                       sg::SignatureSource::Builtin}));
  EXPECT_FALSE(help_after(text, "= (1, "));
  const auto generic = help_after(text, "frobnicate(1, [2, 3], ");
  EXPECT_EQ(generic->signature, (sg::SignatureInformation{"frobnicate(...)", std::nullopt, {}, sg::SignatureSource::Generic}));
  // The argument index is still worked out when the signature lists no parameters to point at.
  EXPECT_EQ(generic->active_parameter, 2u);
  // A plain `trim` call finds `sub Util::trim`, and the label carries the unqualified name.
  EXPECT_EQ(help_after(text, "trim(")->signature.label, "sub trim($s)");

  const auto parsed = vandrel::parser::parse(text);
  sg::SignatureSources sources;
  sources.tree = &parsed.tree;
  // The last argument comes back unchanged as `active_signature`, although there is a single
  // signature. `help_after` has no way to pass it, hence the direct call.
  EXPECT_EQ(sg::signature_help(text, text.find("2);"), sources, 3)->active_signature, 3u);
}

TEST(SignatureHelp, WorkspaceAndDbiSources) {
  sg::SignatureSources sources;
  int workspace_asked = 0;
  // Counts how often it is asked, so the test can tell a source that was skipped from one that had
  // no answer.
  sources.workspace_method = [&](std::string_view name) -> std::optional<sg::SignatureInformation> {
    ++workspace_asked;
    if (name != "render") return std::nullopt;
    return sg::SignatureInformation{"sub render($self, $tpl)", "User-defined function 'render'", {"$self", "$tpl"},
                                    sg::SignatureSource::Workspace};
  };
  sources.dbi_method = [](std::string_view receiver, std::string_view name) -> std::optional<sg::SignatureInformation> {
    if (receiver != "$sth" || name != "execute") return std::nullopt;
    return sg::SignatureInformation{"$sth->execute(@bind_values)", "Executes the statement", {}, sg::SignatureSource::Dbi};
  };
  EXPECT_EQ(help_after("$c->render(", "render(", sources)->signature.label, "sub render($self, $tpl)");
  EXPECT_EQ(help_after("render(", "render(", sources)->signature.label, "render(...)");
  // Only the `$c->render` call asked, as the plain `render(` goes straight to the generic label.
  // The check stands before the `execute` calls because those are method calls too and could raise
  // the count.
  EXPECT_EQ(workspace_asked, 1);
  EXPECT_EQ(help_after("use DBI;\n$sth->execute(", "execute(", sources)->signature.label, "$sth->execute(@bind_values)");
  // The callback would answer for this receiver and name, but without `use DBI` in the document
  // its answer is not used.
  EXPECT_EQ(help_after("$sth->execute(", "execute(", sources)->signature.label, "execute(...)");
  // With no callback set, a signature for `execute` built into the library answers instead. Its
  // label has no receiver.
  EXPECT_EQ(help_after("use DBI;\n$sth->execute(1, ", "execute(1, ")->signature,
            (sg::SignatureInformation{"execute(@bind_values?)", "Execute the prepared statement", {}, sg::SignatureSource::Dbi}));
}

// A method call's invocant is no written argument: the first argument is
// the parameter after `$self`, whichever source found the sub; a plain call
// keeps every parameter. The resolved class's sub wins over a same-named
// sub of the document; a sub of a loaded module answers plain calls only.
TEST(SignatureHelp, MethodCallsSkipTheInvocant) {
  const std::string text =
      "sub speak { my ($self, $volume) = @_; }\n"
      "sub helper { my ($x, $y) = @_; }\n"
      "$dog->speak(1);\nspeak(1, 2);\n$dog->fetch('ball', 3);\nloud('a', 2);\n$obj->helper(1);\n";
  const auto parsed = vandrel::parser::parse(text);
  sg::SignatureSources sources;
  sources.tree = &parsed.tree;
  std::vector<std::size_t> asked_parens;
  // The callback receives just the offset of "(", so it recognises the call by the five bytes
  // before it. The names called as methods here have at least five letters, which keeps the
  // subtraction within the text.
  sources.resolved_method = [&](std::size_t open_paren) -> std::optional<sg::SignatureInformation> {
    asked_parens.push_back(open_paren);
    if (text.compare(open_paren - 5, 5, "fetch") != 0) return std::nullopt;
    return sg::SignatureInformation{"sub fetch($self, $thing, $distance)", "User-defined function 'fetch'",
                                    {"$self", "$thing", "$distance"}, sg::SignatureSource::Workspace};
  };
  sources.imported_function = [](std::string_view name) -> std::optional<sg::SignatureInformation> {
    if (name != "loud") return std::nullopt;
    return sg::SignatureInformation{"sub loud($text, $count)", "User-defined function 'loud'", {"$text", "$count"},
                                    sg::SignatureSource::Workspace};
  };
  // `after` serves both to find the call and to place the cursor, which goes right behind its last
  // character.
  struct Case {
    const char* after;
    std::vector<std::string> parameters;
    std::size_t active;
  };
  // The first parameter is dropped by position, not by name: `$obj->helper(` loses `$x` and keeps
  // `$y`. The index counts within the shortened list, so one comma after 'ball' selects
  // `$distance`. For `speak` and `helper` the callback gives no answer and the document's own sub
  // is used.
  const Case cases[] = {
      {"$dog->speak(", {"$volume"}, 0},
      {"\nspeak(1, ", {"$self", "$volume"}, 1},
      {"$dog->fetch('ball', ", {"$thing", "$distance"}, 1},
      {"loud('a', ", {"$text", "$count"}, 1},
      {"$obj->helper(", {"$y"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    const std::size_t at = text.find(c.after);
    ASSERT_NE(at, std::string::npos);
    const auto help = sg::signature_help(text, at + std::string_view(c.after).size(), sources);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->signature.parameters, c.parameters);
    EXPECT_EQ(help->active_parameter, c.active);
  }
  // Only method calls ask for the resolved class, with their "(".
  EXPECT_EQ(asked_parens.size(), 3u);
  EXPECT_EQ(text[asked_parens.front()], '(');
}

TEST(SignatureHelp, MojoDomCall) {
  const std::filesystem::path& path = vandrel::test::kSystemMojoDom;
  // The test reads a file of the installed library, so a machine without it skips the test and
  // does not fail.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Mojolicious is not installed";
  const std::string text = vandrel::test::read_file(path);
  std::size_t at = 0;
  // After 17 line feeds `at` is the start of the eighteenth line, and the cursor goes 54 bytes
  // into it. The expectations therefore depend on the exact text of the installed file.
  for (int i = 0; i < 17; ++i) at = text.find('\n', at) + 1;
  const auto parsed = vandrel::parser::parse(text);
  sg::SignatureSources sources;
  sources.tree = &parsed.tree;
  const auto help = sg::signature_help(text, at + 54, sources);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->signature.label, "sub _text($nodes, $xml, $all)");
  EXPECT_EQ(help->active_parameter, 2u);
}

} // namespace
