// The native formatter's layout model: a small document tree that says where
// a line may break and how deep the following lines indent, and the renderer
// that prints it against a line width. Trees are built for one list or one
// block, rendered once and dropped; nothing here keeps state between calls.
#pragma once

#include "ide/format/native_format_style.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::ide::format {

class FormatDoc {
public:
  // Printed verbatim; may hold line feeds (which make it unable to print flat).
  struct Text {
    std::string text;
  };
  // One blank in every mode.
  struct Space {};
  // Always a line break and the current indentation.
  struct HardLine {};
  // A blank when its group prints flat, a line break otherwise.
  struct Line {};
  // Same as `HardLine`.
  struct Newline {};
  // Its children, flat or broken as the group decides for itself.
  struct Group {
    std::vector<FormatDoc> children;
  };
  // Its children, one indentation level deeper.
  struct Indent {
    std::vector<FormatDoc> children;
  };
  // The break alternative inside a broken group, the flat one elsewhere.
  struct IfBreak {
    std::unique_ptr<FormatDoc> break_doc;
    std::unique_ptr<FormatDoc> flat_doc;
  };

  using Node = std::variant<Text, Space, HardLine, Line, Newline, Group, Indent, IfBreak>;

  Node node;

  static FormatDoc text(std::string text) { return FormatDoc{Text{std::move(text)}}; }
  static FormatDoc line() { return FormatDoc{Line{}}; }
  static FormatDoc newline() { return FormatDoc{Newline{}}; }
  static FormatDoc group(std::vector<FormatDoc> children) { return FormatDoc{Group{std::move(children)}}; }
  static FormatDoc indent(std::vector<FormatDoc> children) { return FormatDoc{Indent{std::move(children)}}; }
  static FormatDoc if_break(FormatDoc break_doc, FormatDoc flat_doc);
  // Nothing when its group is flat, a line break when it is broken.
  static FormatDoc soft_line() { return if_break(line(), text({})); }

  struct FlatWidth {
    bool can_be_flat = false;
    std::uint64_t width = 0; // meaningful only when `can_be_flat`
  };
  FlatWidth flat_width() const;
};

// Characters (Unicode scalar values; every byte that is not a UTF-8
// continuation byte) of `text`. All widths and columns of the formatter use it.
std::size_t char_count(std::string_view text);

// The column after printing `text` from `column`: the characters after its
// last line feed when it holds one, else `column` plus its characters.
std::size_t column_after(std::size_t column, std::string_view text);

class DocRenderer {
public:
  explicit DocRenderer(const NativeFormatStyle& style) : style(style) {}

  // Every caller starts at level 0 with both flags clear.
  void render_doc(const FormatDoc& doc, std::uint32_t indent_level, bool flat, bool breaking);
  void push_text(std::string_view text);
  void push_line(std::uint32_t indent_level);

  std::string output;
  const NativeFormatStyle style;
  std::uint64_t column = 0;
};

// A bracketed list: the opening text (a callee with its "(", a lone "(", "{",
// or a method chain ending in "->name("), the closing character and the item
// texts. Flat when `prefix_width` plus the flat text fits the line width;
// otherwise one item per line, one renderer level deep, and the closing
// character alone on the last line.
std::string render_delimited_doc(std::string_view opening, char closing, const std::vector<std::string>& items,
                                 const NativeFormatStyle& style, std::size_t prefix_width);

// An anonymous hash of already formatted keys and values, as "key => value" items.
std::string render_simple_hash_doc(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const NativeFormatStyle& style, std::size_t prefix_width);

// A block header ending in " {" gets its brace on a line of its own (at
// `closing_indent`) when `brace_on_own_line` is set; anything else is returned as is.
std::string render_block_header(std::string_view header, std::string_view closing_indent, bool brace_on_own_line);

// Appends each body line on a line of its own after `body_indent`, then the
// closing brace after `closing_indent`. The `Newline`s force the enclosing group to break.
void push_simple_block_body_docs(std::vector<FormatDoc>& docs, const std::vector<std::string>& body_lines,
                                 std::string_view closing_indent, std::string_view body_indent);

} // namespace vandrel::ide::format
