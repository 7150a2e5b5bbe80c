// Code lenses of one document: a references lens on each named sub and
// package (its count filled in later), run lenses for a script, a test
// file and its test subs. Every lens names a command the server executes
// (find-references too, though it is the editor's to advertise); a debug or
// subtest lens would name one that runs nothing, so none is made. Plain
// records in and out; pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wire_location.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::ide::lens {

// What a references lens names, so that a resolve needs no document: the
// symbol, its kind ("package", "subroutine"; anything else counts as a
// plain word), and where find-references should start (the document and
// the name's position).
struct LensData {
  std::string name;
  std::string kind;
  std::optional<std::string> uri;
  std::optional<base::WirePosition> position;
};

// A command argument: a string or a position.
using LensArgument = std::variant<std::string, base::WirePosition>;

struct LensCommand {
  std::string title;
  std::string command;
  std::optional<std::string> tooltip;
  std::optional<std::vector<LensArgument>> arguments;
};

struct CodeLens {
  base::WireRange range;
  std::optional<LensCommand> command; // none: not resolved yet
  std::optional<LensData> data;
};

// The lenses of a parsed document, in document order: the run-script lens
// (first line `#!` naming perl), the run-all-tests lens (URI ending ".t"),
// then per declaration reached by the walk (top level, bare blocks, package
// blocks and sub bodies): a test sub's run lens, then its references lens.
std::vector<CodeLens> tree_code_lenses(std::string_view text, std::string_view uri, const parser::Node& root);

// The lenses of a document without a tree: a references lens on each
// package and sub the line scan finds, over the name.
std::vector<CodeLens> text_code_lenses(std::string_view text, std::string_view uri);

// Whether a name counts as a test sub (`test_x`, `x_test`, `t_x`, `test`;
// in a `.t` file also `ok_x`, `is_x`, `like_x`, `can_x`).
bool is_test_like_name(std::string_view name, std::string_view uri);

// The lens with its "N references" command when it is an unresolved
// references lens; any other lens as it is.
CodeLens resolve_code_lens(const CodeLens& lens, std::uint64_t count);

// How often `name` is used anywhere in a tree (the declaration itself is
// no use): calls of a sub by its last name component, `\&name`; `use Pkg`
// and the bare word `Pkg` for a package.
std::uint64_t count_tree_references(const parser::Node& root, std::string_view name, std::string_view kind);
// The same over a text with no tree, by patterns: `name(`, `&name` for a
// sub; `use Pkg`, `Pkg->`, `bless ..., Pkg` for a package; the whole word
// otherwise. The name is matched literally.
std::uint64_t count_text_references(std::string_view text, std::string_view name, std::string_view kind);

} // namespace vandrel::ide::lens
