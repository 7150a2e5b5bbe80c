// Finding the tests of a document.
#include "ide/testing/test_discovery.hpp"

#include "base/line_index.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"

#include <algorithm>

namespace vandrel::ide::testing {

namespace k = parser::kinds;

namespace {

// Protocol positions of byte offsets: the line from the line starts, the
// column in UTF-16 units from the line's start (one scan of the text in
// all, however many tests there are).
struct Positions {
  // A view only: the text must outlive this object.
  std::string_view text;
  base::perl_line_index::LineIndex lines;  // lines end at LF only, as test files count them
  explicit Positions(std::string_view t) : text(t), lines(t) {}
  base::LineCol at(std::size_t offset) const {
    // An offset past the end is read as the end of the text, which keeps the scan below within
    // bounds.
    offset = std::min(offset, text.size());
    const std::size_t line = lines.line_of(offset);
    const std::size_t start = lines.line_starts()[line];
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(base::utf16_units_between(text, start, offset))};
  }
};

// Declared ahead because visit and visit_list call each other.
void visit(const parser::Node& node, const Positions& text, std::string_view uri, std::vector<TestItem>& out);

void visit_list(const std::vector<parser::Node>& statements, const Positions& text, std::string_view uri,
                std::vector<TestItem>& out) {
  for (const auto& statement : statements) visit(statement, text, uri, out);
}

// Walks the statements that can hold a test and appends in source order. Node kinds not named here
// add nothing. A sub's own body is not entered, so a sub nested in another is not listed.
void visit(const parser::Node& node, const Positions& text, std::string_view uri, std::vector<TestItem>& out) {
  const auto& kind = node.kind;
  if (const auto* program = kind.get_if<k::Program>()) return visit_list(program->statements, text, uri, out);
  if (const auto* block = kind.get_if<k::Block>()) return visit_list(block->statements, text, uri, out);
  if (const auto* branch = kind.get_if<k::If>()) {
    if (branch->then_branch) visit(*branch->then_branch, text, uri, out);
    // Only the bodies are visited; a sub inside a condition is not looked for.
    for (const auto& [condition, body] : branch->elsif_branches) visit(body, text, uri, out);
    if (branch->else_branch) visit(*branch->else_branch, text, uri, out);
    return;
  }
  // A loop's tests are in its body.
  const auto body_of = [](const auto* loop) -> const parser::Node* { return loop ? loop->body.get() : nullptr; };
  const parser::Node* body = body_of(kind.get_if<k::While>());
  if (!body) body = body_of(kind.get_if<k::For>());
  if (!body) body = body_of(kind.get_if<k::Foreach>());
  if (body) return visit(*body, text, uri, out);
  if (const auto* sub = kind.get_if<k::Subroutine>()) {
    // An anonymous sub has no name to run it by and is skipped.
    if (!sub->name || !is_test_name(*sub->name)) return;
    TestItem item;
    // For a document "a.t" the sub test_sum gets the id "a.t::test_sum".
    item.id = std::string(uri) + "::" + *sub->name;
    item.label = *sub->name;
    item.uri = std::string(uri);
    item.start = text.at(node.location.start);
    item.end = text.at(node.location.end);
    item.kind = TestKind::Test;
    out.push_back(std::move(item));
  }
}

std::string_view last_segment(std::string_view uri) {
  const auto slash = uri.rfind('/');
  return slash == std::string_view::npos ? uri : uri.substr(slash + 1);
}

} // namespace

bool is_test_name(std::string_view name) {
  // The shortest accepted names, "test" and "Test", have four bytes, so this refuses nothing the
  // next test would accept.
  if (name.size() < 4) return false;
  // Case matters: "Testing" and "runTest" qualify, "testing" and "contest" do not.
  return name.starts_with("test_") || name.ends_with("_test") || name.starts_with("Test") || name.ends_with("Test") ||
         name == "test";
}

bool is_test_file_uri(std::string_view uri) {
  // The file name is judged first, then the path: "lib/tests/util.pl" qualifies by its folder
  // although its name does not.
  const std::string_view last = last_segment(uri);
  if (base::is_valid_utf8(last) && (last.ends_with(".t") || last.ends_with("_test.pl") || last.ends_with("Test.pl") ||
                                    last.starts_with("test_")))
    return true;
  std::size_t start = 0;
  // The bound includes the size so that an empty segment after a final slash is still read; the
  // last step sets `start` one past the size and ends the loop.
  while (start <= uri.size()) {
    std::size_t end = uri.find('/', start);
    if (end == std::string_view::npos) end = uri.size();
    const std::string_view segment = uri.substr(start, end - start);
    // A segment must be equal as a whole, so "contests" does not count.
    if (segment == "t" || segment == "tests") return true;
    start = end + 1;
  }
  return false;
}

std::vector<TestItem> find_test_functions(const parser::Node& root, std::string_view text, std::string_view uri) {
  std::vector<TestItem> out;
  visit(root, Positions(text), uri, out);
  return out;
}

std::vector<TestItem> discover_tests(const parser::Node& root, std::string_view text, std::string_view uri) {
  std::vector<TestItem> tests = find_test_functions(root, text, uri);
  // Outside a test file the functions are returned as a flat list. In one they become children of
  // a single file item, which is returned even when no function was found.
  if (!is_test_file_uri(uri)) return tests;
  TestItem file;
  file.id = std::string(uri);
  file.uri = std::string(uri);
  const std::string_view last = last_segment(uri);
  // A uri ending in a slash has an empty last segment and gets the label "test".
  file.label = last.empty() || !base::is_valid_utf8(last) ? std::string("test") : std::string(last);
  file.kind = TestKind::File;
  // The end of the last line, a final line break opening no further line.
  std::string_view body = text;
  // The pair is tried first, or only its line feed would go. One break at most is removed:
  // "a\nb\n" is measured as "a\nb", and blank lines before the last break still count.
  if (body.ends_with("\r\n")) body.remove_suffix(2);
  else if (body.ends_with("\n") || body.ends_with("\r")) body.remove_suffix(1);
  file.end = base::text_end_utf16_line_col(body);
  file.children = std::move(tests);
  return {std::move(file)};
}

} // namespace vandrel::ide::testing
