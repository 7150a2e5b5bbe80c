// The uses of a sub that no reference lists: perl calling it by its name on
// its own (object destruction, `tie`, `use`), and code naming it where the
// call is made by name at run time (`can('x')`, `\&x`, `*x`, `sort x @l`,
// `goto &x`, a method name held in a string, a `use overload` target). A
// safe delete must treat each as a use. Pure functions of one text; no locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::rename {

// Why perl calls a sub of this name without any code naming it ("perl calls
// DESTROY when an object is freed"), or none. Names perl reserves for
// packages (`DESTROY`, `AUTOLOAD`, `import`, the phase blocks, the tie and
// I/O layer methods, the attribute and serialisation hooks, `can`/`isa`
// overrides) all count, whatever the package.
std::optional<std::string> perl_calls_by_name(std::string_view name);

// One place in code naming the sub `name` for a call made by name.
struct NamedUse {
  std::size_t at = 0;   // byte offset of the token naming it
  // "string", "quoted word", "code reference", "glob", "sort",
  // "substitution code", "interpolated code", "built name" (`\&{"ARRAY_$_"}`),
  // "string eval of a built name" (`eval "$match(1)"`, any sub of its file),
  // "method call", "bare word"
  std::string how;
};

// Where `name` stands as a sub's name in the code of each `s///e`
// substitution of `text` (the replacement perl runs as code, which the
// syntax tree keeps as text): byte offsets of the name, ascending. A
// variable (`$name`), a hash key (`{name}`, `name =>`) and a longer name are
// none; `Pkg::name` is one (the offset of `name`), its qualifier left to the
// caller.
std::vector<std::size_t> substitution_code_sites(std::string_view text, std::string_view name);

// The replacement of a substitution token's text (`s/a/b/e`, `s{a} {b}e`)
// when perl runs it as code, as offsets into the token; none otherwise.
std::optional<std::pair<std::size_t, std::size_t>> substitution_code_span(std::string_view token);

// Where `name` stands as a sub's name in the argument lines of the formats
// of `text` (code perl compiles, which the syntax tree keeps as the body's
// text; format_body.hpp), on the rules of `substitution_code_sites`.
std::vector<std::size_t> format_code_sites(std::string_view text, std::string_view name);

// The offset of the delimiter closing a substitution token's pattern
// (`s/a/b/`: the second `/`), the token's size when it does not close.
std::size_t substitution_pattern_end(std::string_view token);

// Where `name` stands as a sub's name in the code of an `@{[ ... ]}` block
// of a string or pattern perl interpolates (`/\Q@{[name $x]}\E/`), or of an
// element's subscript in a string (`"$self->[NAME]"`, which perl compiles
// as code; a bare key alone in braces, `"$h{NAME}"`, is a string), which
// the syntax tree keeps as text: byte offsets of the name, ascending, on
// the rules of `substitution_code_sites`.
std::vector<std::size_t> interpolated_code_sites(std::string_view text, std::string_view name);

// The bare words `name` of `text` standing before `->` (`name->sibling`):
// where a sub `name` is imported or declared before them perl calls it and
// calls the method on what it returns; a renamed import left them as class
// names. Byte offsets, ascending; `->name`, `$name` and `Pkg::name` are none.
std::vector<std::size_t> bareword_invocant_sites(std::string_view text, std::string_view name);

// Every place in `text` (lexer tokens: comments, POD and data sections
// count for nothing) where code names `name` so that perl may call it by
// that name: a string or quoted word that is the name (`'x'`, `"Pkg::x"`,
// `qw(x)`), `&x` or `\&x` (a code reference, `goto &x`, `defined &x`), `*x`
// (a glob), the comparison sub of `sort x @list`, a call in the code of an
// `s///e` substitution or of a subscript in a string (`"$s->[x]"`), and `->x` (a method call on a receiver of unknown
// class). With `own_file` (the text declaring the sub) a bare word `x` too:
// a call without parentheses (`PUBLIC | 1`, `eval { x }`) unless it is the
// declaration, a package name or a hash key; perl's keywords are none. A
// qualified bare word (`Pkg::x`) is one in any text, on the same rules.
// A text holding a `package` statement of `package` (the sub's) counts its
// bare words as the own file does.
std::vector<NamedUse> sub_named_in_code(std::string_view text, std::string_view name, bool own_file = false,
                                        std::string_view package = {});

// The first comment of `text` (a lexer token, not POD or data) outside
// [skip_from, skip_to) that names `name` as a word of its own: `# unused`,
// `# see $unused` or `# Pkg::unused`, never `unused2` or `un_unused`. A
// delete leaves such a comment pointing at nothing, so it holds the delete
// back like a use would. Its offset in `text`.
std::optional<std::size_t> sub_named_in_comment(std::string_view text, std::string_view name,
                                                std::size_t skip_from = 0, std::size_t skip_to = 0);

// A string or quoted word of code holding the name of the sub `pkg::name`
// where perl may take it for that sub's name at run time.
struct StringNaming {
  std::size_t at = 0;  // the name's offset inside the string
  // perl resolves it to that very sub (`can('x')` on the sub's class,
  // `\&{"x"}` or `*{"Pkg::x"}` in its package): a rename edits it too.
  // Otherwise the string may or may not reach a call by name.
  bool proven = false;
  std::string how; // what holds it, for a refusal: "a string", ...
};

// Every such string of `text`: hash keys, operands of a string comparison,
// `use`/`no`/`require` statements other than `use overload`, the namespace
// cleaners' (`namespace::autoclean -also => [...]`) and Exporter's
// lists are none (a rename edits the import and export lists itself); a
// qualified name of another package is none; an interpolated one whose
// package is not literal may be any.
std::vector<StringNaming> strings_naming_sub(std::string_view text, std::string_view pkg, std::string_view name);

} // namespace vandrel::ide::rename
