// A multi-file workspace for in-process tests, written as one string of file
// blocks with a cursor marker:
//
//   --- lib/Foo.pm
//   package Foo;
//   sub r<|>un { 1 }
//   --- bin/run.pl
//   use Foo;
//   Foo::run();
//
// A line `--- PATH` starts a file at PATH under the root URI (by default
// `file:///w/`); its text is the lines up to the next such line or the end,
// each ending with a line feed. `<|>` marks the cursor, at most once in the
// workspace, and is taken out of the text: unlike `$0` or `|` it is nothing
// a Perl program contains. `IndexedWorkspace` indexes every file in a
// `workspace::WorkspaceIndex` and parses each; `support/core_fixture.hpp`
// builds a `server::Core` on the same blocks. Header-only, so every test
// binary of the workspace layer or above can use it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_index.hpp"
#include "base/wire_location.hpp"
#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::test {

inline constexpr std::string_view kCursorMarker = "<|>";
inline constexpr std::string_view kFixtureRoot = "file:///w/";

struct FixtureFile {
  std::string path; // relative to the root
  std::string text;
};

struct FixtureCursor {
  std::size_t file = 0;   // index into the files
  std::size_t offset = 0; // byte offset in that file's text
  base::WirePosition position;
};

// The blocks' files in order and the cursor. Malformed blocks (text before
// the first `---` line, an empty path, two cursors) throw: they are the
// test's own mistake, caught by gtest as a failure.
struct FileBlocks {
  std::vector<FixtureFile> files;
  std::optional<FixtureCursor> cursor;

  static FileBlocks parse(std::string_view source) {
    FileBlocks blocks;
    std::size_t at = 0;
    while (at < source.size()) {
      std::size_t end = source.find('\n', at);
      if (end == std::string_view::npos) end = source.size();
      const std::string_view line = source.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("--- ")) {
        if (line.size() == 4) throw std::invalid_argument("a file block without a path");
        blocks.files.push_back({std::string(line.substr(4)), {}});
      } else if (blocks.files.empty()) {
        if (line.find_first_not_of(" \t") != std::string_view::npos)
          throw std::invalid_argument("text before the first `--- PATH` line");
      } else {
        blocks.files.back().text.append(line).push_back('\n');
      }
    }
    blocks.take_cursor();
    return blocks;
  }

  // Files given one by one, each text as it is (no line feed added); the
  // cursor marker still counts.
  static FileBlocks of(std::vector<FixtureFile> files) {
    FileBlocks blocks;
    blocks.files = std::move(files);
    blocks.take_cursor();
    return blocks;
  }

 private:
  void take_cursor() {
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string& text = files[i].text;
      for (std::size_t found = text.find(kCursorMarker); found != std::string::npos; found = text.find(kCursorMarker)) {
        if (cursor) throw std::invalid_argument("more than one cursor marker");
        text.erase(found, kCursorMarker.size());
        const auto lc = base::LineIndex(text).offset_to_position(found);
        cursor = FixtureCursor{i, found, {lc.line, lc.column}};
      }
    }
  }
};

// Every file indexed (generation 1) and parsed. Not copyable: engines keep
// pointers into the index and the trees.
class IndexedWorkspace {
 public:
  explicit IndexedWorkspace(std::string_view source, std::string root = std::string(kFixtureRoot))
      : IndexedWorkspace(FileBlocks::parse(source), std::move(root)) {}
  explicit IndexedWorkspace(FileBlocks blocks, std::string root = std::string(kFixtureRoot))
      : blocks_(std::move(blocks)), root_(std::move(root)) {
    for (const auto& f : blocks_.files) {
      const std::string u = root_ + f.path;
      indexed_ = index_.index_file_with_generation(u, f.text, 1).has_value() && indexed_;
      trees_.push_back(parser::parse(f.text).tree);
    }
  }
  IndexedWorkspace(const IndexedWorkspace&) = delete;
  IndexedWorkspace& operator=(const IndexedWorkspace&) = delete;

  // Whether the index took every file.
  bool indexed() const { return indexed_; }
  workspace::WorkspaceIndex& index() { return index_; }
  const workspace::WorkspaceIndex& index() const { return index_; }

  const std::vector<FixtureFile>& files() const { return blocks_.files; }
  std::string uri(std::string_view path) const { return root_ + std::string(path); }
  std::string uri(std::size_t file) const { return root_ + blocks_.files.at(file).path; }
  const std::string& text(std::size_t file) const { return blocks_.files.at(file).text; }
  const std::string& text(std::string_view path) const { return blocks_.files.at(find(path)).text; }
  const parser::Node& tree(std::size_t file) const { return trees_.at(file); }
  const parser::Node& tree(std::string_view path) const { return trees_.at(find(path)); }

  // The marked cursor; throws when the blocks have none.
  const FixtureCursor& cursor() const {
    if (!blocks_.cursor) throw std::logic_error("the workspace has no cursor marker");
    return *blocks_.cursor;
  }
  std::string cursor_uri() const { return uri(cursor().file); }
  // The byte offset of (line, UTF-16 column) in a file, or its end.
  std::size_t offset(std::size_t file, std::uint32_t line, std::uint32_t character) const {
    return base::LineIndex(text(file)).position_to_offset(line, character).value_or(text(file).size());
  }

  std::size_t find(std::string_view path) const {
    for (std::size_t i = 0; i < blocks_.files.size(); ++i)
      if (blocks_.files[i].path == path) return i;
    throw std::out_of_range("no fixture file " + std::string(path));
  }

 private:
  FileBlocks blocks_;
  std::string root_;
  workspace::WorkspaceIndex index_;
  std::vector<parser::Node> trees_;
  bool indexed_ = true;
};

} // namespace vandrel::test
