/*
 * Builds the lenses that stand over Perl subs and packages and counts the references they report.
 * With a syntax tree, tree_code_lenses puts the file-wide run lenses first and then lets LensWalk
 * add those of the declarations; without one, text_code_lenses works from a line scan. Both leave
 * a references lens with data and no command, and resolve_code_lens later turns a count, such as
 * the two counting functions give, into that command. Nothing is kept between calls, and the
 * functions at the end only forward from the public namespace into lens_scan.
 */
#include "ide/lens/code_lens.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <type_traits>
#include <utility>

#include "ide/editing/line_positions.hpp"
#include "ide/symbols/text_matches.hpp"
#include "parser/support/text_utils.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

namespace vandrel::ide::lens {

namespace lens_scan {

namespace kinds = parser::kinds;
using parser::Node;

// Case-sensitive, and tested on the URI as given: one with a query or fragment after `.t` does not
// count.
bool ends_with_t(std::string_view uri) { return uri.size() >= 2 && uri.ends_with(".t"); }

// A script whose first line is a `#!` line naming perl: `perl.runFile` runs it.
bool runs_as_perl_script(std::string_view text) {
  if (!text.starts_with("#!")) return false;
  // Without a newline `find` gives npos and `substr` keeps the whole text, so a one-line script
  // works too. `perl` may stand anywhere in the line, as in `#!/usr/bin/env perl -w`.
  const std::string_view first = text.substr(0, text.find('\n'));
  return first.find("perl") != std::string_view::npos;
}

// Makes a lens that is complete from the start: the command is set and the data left empty, so
// resolve_code_lens hands it back unchanged.
CodeLens command_lens(base::WireRange range, std::string title, std::string command, std::string tooltip,
                      std::string argument) {
  return CodeLens{range,
                  LensCommand{std::move(title), std::move(command), std::move(tooltip),
                              std::vector<LensArgument>{std::move(argument)}},
                  std::nullopt};
}

// Where lenses can stand: down through statements, sub bodies and package
// blocks, never into expressions.
constexpr auto lens_children = [](const Node& node, auto&& push) {
  if (const auto* statements = parser::statements_of(node)) {
    for (const Node& s : *statements) push(s);
  } else if (const auto* e = node.kind.get_if<kinds::ExpressionStatement>()) {
    // The expression itself is visited, as a declaration may be wrapped in a statement. Its
    // operands are not: unless it is one of the kinds tested here, nothing further is pushed.
    if (e->expression) push(*e->expression);
  } else if (const auto* sub = node.kind.get_if<kinds::Subroutine>()) {
    if (sub->body) push(*sub->body);
  } else if (const auto* pkg = node.kind.get_if<kinds::Package>()) {
    if (pkg->block) push(*pkg->block);
  }
};

// Holds views of the text and the URI, not copies, so both must outlive it. The line table is
// built once and serves every position the walk needs.
class LensWalk {
 public:
  LensWalk(std::string_view text, std::string_view uri) : text_(text), uri_(uri), lines_(text) {}

  void visit(const Node& root, std::vector<CodeLens>& out) {
    parser::walk_through(root, lens_children, [&](const Node& node) {
      if (const auto* sub = node.kind.get_if<kinds::Subroutine>()) {
        // An anonymous sub has no name to run or search for, so it gets no lens; its body is still
        // pushed by lens_children.
        if (!sub->name) return;
        // Where find-references will start: on the name when its span is known, else at the start
        // of the whole declaration.
        const std::size_t at = sub->name_span ? sub->name_span->start : node.location.start;
        if (is_test_like_name(*sub->name, uri_)) {
          const auto range = lines_.range(node.location.start, node.location.end);
          out.push_back(command_lens(range, "\u25B6 Run Test", "perl.runTest", "Run Perl test subroutine " + *sub->name,
                                     std::string(uri_) + "::" + *sub->name));
        }
        out.push_back(references_lens(node.location.start, at, *sub->name, "subroutine"));
      } else if (const auto* pkg = node.kind.get_if<kinds::Package>()) {
        out.push_back(references_lens(node.location.start, pkg->name_span.start, pkg->name, "package"));
      }
    });
  }

 private:
  // The lens gets an empty range at the declaration, while the data keeps the position of the
  // name. For `sub foo` at column 0 the lens stands at column 0 and the search starts at column 4.
  CodeLens references_lens(std::size_t declaration, std::size_t name_at, const std::string& name,
                           const char* kind) const {
    const auto at = lines_.position(declaration);
    return CodeLens{{at, at}, std::nullopt, LensData{name, kind, std::string(uri_), lines_.position(name_at)}};
  }

  std::string_view text_;
  std::string_view uri_;
  editing::LinePositions lines_;
};

using perl::heredoc_anti_patterns::Regex;
using perl::heredoc_anti_patterns::SearchText;

// `name` with every ASCII character that is not a word character escaped,
// so the pattern matches it literally.
std::string escaped(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // std::isalnum is undefined for negative values other than EOF, so the byte is made unsigned
    // first.
    const auto b = static_cast<unsigned char>(c);
    // `Foo::Bar` becomes `Foo\:\:Bar`. Bytes from 0x80 up belong to multi-byte UTF-8 characters
    // and go out as they are, since a backslash between them would split the character.
    if (b < 0x80 && !(std::isalnum(b) || c == '_')) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The qualifier is dropped on both sides, so `Foo::bar` matches `bar`, and also a `bar` of some
// other package.
bool same_last_component(std::string_view a, std::string_view b) {
  return parser::split_qualified_name(a).second == parser::split_qualified_name(b).second;
}


bool is_test_like_name(std::string_view name, std::string_view uri) {
  if (name.starts_with("test_") || name.ends_with("_test") || name.starts_with("t_") || name == "test") return true;
  if (!ends_with_t(uri) || name.size() < 3) return false;
  return name.starts_with("ok_") || name.starts_with("is_") || name.starts_with("like_") || name.starts_with("can_");
}

std::vector<CodeLens> tree_code_lenses(std::string_view text, std::string_view uri, const parser::Node& root) {
  std::vector<CodeLens> out;
  const base::WireRange top{};
  // The two tests are independent: a `.t` file with a perl `#!` line gets both lenses, the
  // script's first.
  if (runs_as_perl_script(text))
    out.push_back(command_lens(top, "\u25B6 Run Script", "perl.runFile", "Run this Perl script", std::string(uri)));
  if (ends_with_t(uri))
    out.push_back(command_lens(top, "\u25B6 Run All Tests", "perl.runTestFile", "Run all Perl tests in this file",
                               std::string(uri)));
  LensWalk(text, uri).visit(root, out);
  return out;
}

std::vector<CodeLens> text_code_lenses(std::string_view text, std::string_view uri) {
  std::vector<CodeLens> out;
  const editing::LinePositions lines(text);
  for (const auto& m : symbols::collect_text_matches(text)) {
    if (m.kind != symbols::TextMatchKind::Package && m.kind != symbols::TextMatchKind::Subroutine) continue;
    // A match on a line the table does not have is dropped before line_start is asked for it.
    if (m.line >= lines.line_count()) continue;
    const std::size_t at = lines.line_start(m.line);
    // Match offsets count from the start of their line, so the line's own offset is added: 4 to 7
    // on a line starting at 100 covers 104 to 107.
    const auto range = lines.range(at + m.start, at + m.end);
    out.push_back(CodeLens{range, std::nullopt,
                           LensData{m.name, m.kind == symbols::TextMatchKind::Package ? "package" : "subroutine",
                                    std::string(uri), range.start}});
  }
  return out;
}

CodeLens resolve_code_lens(const CodeLens& lens, std::uint64_t count) {
  // Resolving a lens a second time therefore keeps its first count.
  if (lens.command || !lens.data) return lens;
  CodeLens out = lens;
  std::vector<LensArgument> arguments;
  // The command takes the document first, then the position. Missing data falls back to an empty
  // URI and to the start of the lens.
  arguments.emplace_back(lens.data->uri.value_or(std::string()));
  arguments.emplace_back(lens.data->position.value_or(lens.range.start));
  out.command = LensCommand{std::to_string(count) + (count == 1 ? " reference" : " references"),
                            "editor.action.findReferences", "Show references for this Perl symbol",
                            std::move(arguments)};
  return out;
}

std::uint64_t count_tree_references(const parser::Node& root, std::string_view name, std::string_view kind) {
  // Every node is looked at: a call inside a declaration's initializer
  // (`my $x = foo()`) or a loop header is a use like any other.
  const bool sub = kind == "subroutine";
  // For any other kind both flags are false and the result is 0, whereas count_text_references
  // then counts whole words.
  const bool package = kind == "package";
  std::uint64_t count = 0;
  parser::walk(root, [&](const Node& node) {
    if (const auto* u = node.kind.get_if<kinds::Unary>()) {
      // `\&name` is counted here, at the backslash. The operand is visited later as an Identifier,
      // which counts for packages only, so one reference is not counted twice.
      if (sub && u->op == "\\" && u->operand)
        if (const auto* id = u->operand->kind.get_if<kinds::Identifier>(); id && same_last_component(id->name, name))
          ++count;
    } else if (const auto* m = node.kind.get_if<kinds::MethodCall>()) {
      // The receiver is not looked at: `$x->name` counts whatever class `$x` belongs to.
      if (sub && same_last_component(m->method, name)) ++count;
    } else if (const auto* f = node.kind.get_if<kinds::FunctionCall>()) {
      if (sub && same_last_component(f->name, name)) ++count;
    } else if (const auto* use = node.kind.get_if<kinds::Use>()) {
      // Packages are compared by full name, so `use Foo::Bar` is no use of `Bar`.
      if (package && use->module == name) ++count;
    } else if (const auto* id = node.kind.get_if<kinds::Identifier>()) {
      if (package && id->name == name) ++count;
    }
  });
  return count;
}

std::uint64_t count_text_references(std::string_view text, std::string_view name, std::string_view kind) {
  const std::string n = escaped(name);
  std::vector<std::string> patterns;
  if (kind == "package") {
    patterns = {R"(\buse\s+)" + n + R"(\b)", R"(\b)" + n + "->", R"(bless\s+.*?,\s*)" + n};
  } else if (kind == "subroutine") {
    // The closing `\b` keeps `&foo` from matching inside `&foobar`; the first pattern needs none,
    // since a parenthesis must follow the name.
    patterns = {R"(\b)" + n + R"(\s*\()", "&" + n + R"(\b)"};
  } else {
    patterns = {R"(\b)" + n + R"(\b)"};
  }
  const SearchText searched(text);
  std::uint64_t count = 0;
  for (const auto& p : patterns) {
    const Regex regex(p);
    // A pattern that does not compile adds nothing, and the others still count.
    if (regex.valid()) count += regex.find_all(searched).size();
  }
  return count;
}

} // namespace lens_scan

// LensWalk calls this outer function, because the lens_scan version is declared only after that
// class; both lead to the same code.
bool is_test_like_name(std::string_view name, std::string_view uri) {
  return lens_scan::is_test_like_name(name, uri);
}

std::vector<CodeLens> tree_code_lenses(std::string_view text, std::string_view uri, const parser::Node& root) {
  return lens_scan::tree_code_lenses(text, uri, root);
}

std::vector<CodeLens> text_code_lenses(std::string_view text, std::string_view uri) {
  return lens_scan::text_code_lenses(text, uri);
}

CodeLens resolve_code_lens(const CodeLens& lens, std::uint64_t count) {
  return lens_scan::resolve_code_lens(lens, count);
}

std::uint64_t count_tree_references(const parser::Node& root, std::string_view name, std::string_view kind) {
  return lens_scan::count_tree_references(root, name, kind);
}

std::uint64_t count_text_references(std::string_view text, std::string_view name, std::string_view kind) {
  return lens_scan::count_text_references(text, name, kind);
}

} // namespace vandrel::ide::lens
