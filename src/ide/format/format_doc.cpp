// Measuring and printing layout trees, and the four builders the line
// formatter shares. Pure functions; a renderer is used by one caller only.
#include "ide/format/format_doc.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <utility>

namespace vandrel::ide::format {

namespace {

// One overload set for visiting a node.
template <class... Fs>
struct Visitor : Fs... {
  using Fs::operator()...;
};
// Deduces the lambda types from the initializers, so a visitor can be written as a braced list
// without naming them.
template <class... Fs>
Visitor(Fs...) -> Visitor<Fs...>;

// One child that cannot print flat rules out the whole list, and the width so far is dropped. An
// empty list is flat with width 0.
FormatDoc::FlatWidth children_flat_width(const std::vector<FormatDoc>& children) {
  FormatDoc::FlatWidth total{true, 0};
  for (const auto& child : children) {
    const auto w = child.flat_width();
    if (!w.can_be_flat) return {false, 0};
    total.width += w.width;
  }
  return total;
}

} // namespace

// A node cannot hold another FormatDoc by value inside its own variant, hence the pointers. They
// also make every FormatDoc move-only, so child lists are filled with push_back and moved, not
// copied.
FormatDoc FormatDoc::if_break(FormatDoc break_doc, FormatDoc flat_doc) {
  return FormatDoc{IfBreak{std::make_unique<FormatDoc>(std::move(break_doc)),
                           std::make_unique<FormatDoc>(std::move(flat_doc))}};
}

// Measures the tree as if every group in it were flat: a Line counts as its blank, and an IfBreak
// counts only its flat side. A comma wanted only in the broken form therefore never makes a list
// too wide.
FormatDoc::FlatWidth FormatDoc::flat_width() const {
  return std::visit(
      Visitor{
          [](const Text& t) -> FlatWidth {
            if (t.text.find('\n') != std::string::npos) return {false, 0};
            return {true, char_count(t.text)};
          },
          [](const Space&) -> FlatWidth { return {true, 1}; },
          [](const Line&) -> FlatWidth { return {true, 1}; },
          [](const HardLine&) -> FlatWidth { return {false, 0}; },
          [](const Newline&) -> FlatWidth { return {false, 0}; },
          [](const Group& g) -> FlatWidth { return children_flat_width(g.children); },
          [](const Indent& g) -> FlatWidth { return children_flat_width(g.children); },
          [](const IfBreak& b) -> FlatWidth { return b.flat_doc->flat_width(); },
      },
      node);
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return !base::is_utf8_continuation(static_cast<unsigned char>(c)); }));
}

std::size_t column_after(std::size_t column, std::string_view text) {
  const auto last_feed = text.rfind('\n');
  // From column 10, "abc" leads to 13, while "ab\ncd" leads to 2 whatever the start was.
  if (last_feed == std::string_view::npos) return column + char_count(text);
  return char_count(text.substr(last_feed + 1));
}

// `flat` and `breaking` come from the nearest enclosing group and are opposites inside one. With
// both clear, outside any group, a Line breaks but an IfBreak still takes its flat side.
void DocRenderer::render_doc(const FormatDoc& doc, std::uint32_t indent_level, bool flat, bool breaking) {
  const FormatDoc* current = &doc;
  // A chosen side may itself be an IfBreak, so this repeats until a printable node is left.
  while (const auto* choice = std::get_if<FormatDoc::IfBreak>(&current->node))
    current = breaking ? choice->break_doc.get() : choice->flat_doc.get();

  std::visit(Visitor{
                 [&](const FormatDoc::Text& t) { push_text(t.text); },
                 [&](const FormatDoc::Space&) { push_text(" "); },
                 [&](const FormatDoc::HardLine&) { push_line(indent_level); },
                 [&](const FormatDoc::Newline&) { push_line(indent_level); },
                 [&](const FormatDoc::Line&) {
                   if (flat) push_text(" ");
                   else push_line(indent_level);
                 },
                 [&](const FormatDoc::Indent& g) {
                   for (const auto& child : g.children) render_doc(child, indent_level + 1, flat, breaking);
                 },
                 [&](const FormatDoc::Group& g) {
                   // Each group decides anew from the column reached so far, so a short inner
                   // group can stay flat inside a broken outer one. Text that follows the group is
                   // not counted.
                   const auto w = current->flat_width();
                   const bool fits =
                       w.can_be_flat && column + w.width <= static_cast<std::uint64_t>(style.line_width);
                   for (const auto& child : g.children) render_doc(child, indent_level, fits, !fits);
                 },
                 [](const FormatDoc::IfBreak&) {}, // resolved above
             },
             current->node);
}

void DocRenderer::push_text(std::string_view text) {
  // All output goes through here or push_line; appending to `output` directly would leave `column`
  // stale and spoil the next group's fit test.
  output.append(text);
  column = column_after(static_cast<std::size_t>(column), text);
}

void DocRenderer::push_line(std::uint32_t indent_level) {
  output.push_back('\n');
  if (style.use_tabs) {
    output.append(indent_level, '\t');
    // A tab counts as one column, so level 2 starts at column 2.
    column = indent_level;
  } else {
    // Widened before the multiplication, so the product is not cut to 32 bits. Level 2 with a
    // width of 4 gives 8 blanks.
    const std::size_t blanks = static_cast<std::size_t>(indent_level) * style.indent_width;
    output.append(blanks, ' ');
    column = blanks;
  }
}

// Builds one group whose breaks all open together. "foo(" with the items a and b is 9 characters
// flat, "foo(a, b)", so at a line width of 80 it stays flat up to a prefix of 71; at 72 each item
// gets its own line.
std::string render_delimited_doc(std::string_view opening, char closing, const std::vector<std::string>& items,
                                 const NativeFormatStyle& style, std::size_t prefix_width) {
  // The list is measured from the start of its own text, so the characters
  // before it on the line narrow the width instead.
  NativeFormatStyle narrowed = style;
  // The no-limit value must pass through untouched, since subtracting the prefix would turn it
  // into an ordinary width.
  if (style.line_width != NativeFormatStyle::kNoLineLimit) {
    const std::uint32_t rest =
        prefix_width >= style.line_width ? 0 : style.line_width - static_cast<std::uint32_t>(prefix_width);
    // A prefix that already fills the line leaves a width of 1, not 0, and the subtraction above
    // never goes below zero.
    narrowed.line_width = std::max<std::uint32_t>(1, rest);
  }

  std::vector<FormatDoc> parts;
  // No break points are added, so an empty list such as "foo()" stays in one piece at any width.
  if (items.empty()) {
    parts.push_back(FormatDoc::text(std::string(opening)));
    parts.push_back(FormatDoc::text(std::string(1, closing)));
  } else {
    std::vector<FormatDoc> inner;
    inner.push_back(FormatDoc::soft_line());
    inner.push_back(FormatDoc::text(items.front()));
    for (std::size_t i = 1; i < items.size(); ++i) {
      inner.push_back(FormatDoc::text(","));
      inner.push_back(FormatDoc::line());
      inner.push_back(FormatDoc::text(items[i]));
    }
    // The last item gets a comma only when the list is broken; flat, the empty text adds nothing.
    if (style.trailing_comma) inner.push_back(FormatDoc::if_break(FormatDoc::text(","), FormatDoc::text({})));
    parts.push_back(FormatDoc::text(std::string(opening)));
    parts.push_back(FormatDoc::indent(std::move(inner)));
    // Outside the indent node, so the closing character lands at level 0 under the opening line.
    parts.push_back(FormatDoc::soft_line());
    parts.push_back(FormatDoc::text(std::string(1, closing)));
  }

  DocRenderer renderer(narrowed);
  renderer.render_doc(FormatDoc::group(std::move(parts)), 0, false, false);
  // `output` is a member, not a local variable, so without the move it would be copied.
  return std::move(renderer.output);
}

std::string render_simple_hash_doc(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const NativeFormatStyle& style, std::size_t prefix_width) {
  std::vector<std::string> items;
  items.reserve(pairs.size());
  // A value that holds a line feed makes its item unable to print flat, which puts every pair on
  // its own line.
  for (const auto& [key, value] : pairs) items.push_back(key + " => " + value);
  return render_delimited_doc("{", '}', items, style, prefix_width);
}

std::string render_block_header(std::string_view header, std::string_view closing_indent, bool brace_on_own_line) {
  // The size test comes first because `size() - 2` would wrap around on a shorter header. With a
  // closing indent of two blanks, "if ($x) {" becomes "if ($x)\n  {".
  if (brace_on_own_line && header.size() >= 2 && header.substr(header.size() - 2) == " {") {
    std::string out(header.substr(0, header.size() - 2));
    out.push_back('\n');
    out.append(closing_indent);
    out.push_back('{');
    return out;
  }
  return std::string(header);
}

// Each line starts with its break, so the header must already be in `docs`; an empty body gives
// just the brace on the next line. The indents are literal text, printed after any indentation the
// renderer adds for its own level.
void push_simple_block_body_docs(std::vector<FormatDoc>& docs, const std::vector<std::string>& body_lines,
                                 std::string_view closing_indent, std::string_view body_indent) {
  for (const auto& line : body_lines) {
    docs.push_back(FormatDoc::newline());
    docs.push_back(FormatDoc::text(std::string(body_indent) + line));
  }
  docs.push_back(FormatDoc::newline());
  docs.push_back(FormatDoc::text(std::string(closing_indent) + "}"));
}

} // namespace vandrel::ide::format
