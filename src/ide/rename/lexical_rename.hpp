// The same-file rename of a `my`/`state` variable or parameter: its
// declaration and every use bound to it (elements, slices and the last index
// of an array or hash included), or nothing. Shared by the rename request and
// the critic's rename fixes. Pure function of one text, its tree and symbol
// table; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser { class Node; }
namespace vandrel::semantic {
class SymbolTable;
struct Symbol;
enum class SymbolKind : std::uint8_t;
} // namespace vandrel::semantic

namespace vandrel::ide::rename {

// Where each occurrence of the variable declared at `declaration_start`
// (the offset of its sigil in `text`; `variable` is its name with the
// sigil, `$count`) has its bare name, ascending. None when the rename could
// change what the program means: the declaration is not a lexical of the
// table, or some occurrence of the name in the declaration's reach cannot
// be placed (`${name}[0]`, a use inside its own declaring statement, a
// subscript after blanks, text the table does not record). `${name}`, as
// written in code or a string, is the variable.
// The new name is not looked at: capture is the caller's test.
// `string_eval`, when given, is set to the offset of a string `eval` in the
// variable's reach whose text is made at run time, when that is why the
// answer is none (that text may name the variable, and nothing here sees it).
// `module_file`: `text` is a file perl loads through `require` (a `.pm`),
// whose file-level lexicals an eval in a sub run only after loading cannot
// see unless that sub names them (load_reach.hpp).
std::optional<std::vector<std::size_t>> scoped_lexical_rename_sites(std::string_view text, const parser::Node& root,
                                                                    const semantic::SymbolTable& table,
                                                                    std::size_t declaration_start,
                                                                    std::string_view variable,
                                                                    std::optional<std::size_t>* string_eval = nullptr,
                                                                    bool module_file = false);

// The uses of an unqualified `variable` (`%x`, with its elements `$x{k}`)
// in the bodies of heredocs and single-quoted literals a string `eval`
// compiles as written (`eval <<'EOC'`, `eval q{...}`), which the tree keeps
// as text: each with the offset of
// its eval, where the caller tells which variable that spelling names.
// `bodies` are the spans read. None when a body naming it cannot be placed
// (it does not parse, declares the name, holds a `package` statement or
// spells the name qualified).
struct EvalBodyUses {
  std::vector<std::pair<std::size_t, std::size_t>> bodies;
  std::vector<std::pair<std::size_t, std::size_t>> uses; // (eval, bare name)
};
std::optional<EvalBodyUses> eval_heredoc_variable_uses(std::string_view text, const parser::Node& root,
                                                       std::string_view variable);

// The byte range of text in which uses bound to the declaration can stand:
// from the declaration to the end of its scope, or of the `if`, `while` or
// `for` whose condition declares it.
struct LexicalReach {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::optional<LexicalReach> lexical_reach(std::string_view text, const parser::Node& root,
                                          const semantic::SymbolTable& table, std::size_t declaration_start,
                                          std::string_view variable);

// Whether `s` is a `my` variable declared through a read-only wrapper
// (`const my $X => ...` of Const::Fast, `Readonly my $X => ...`): perl
// compiles `&const(\my $X, ...)`, a lexical like any other, which the table
// records as a constant. Its kind is the sigil written at its location.
bool is_wrapped_lexical(const semantic::Symbol& s);

// The variable kind of a lexical's declaration: its own, or for a wrapped
// one (above) the sigil's written at its location in `text`.
std::optional<semantic::SymbolKind> lexical_kind(std::string_view text, const semantic::Symbol& s);

// A byte a Perl name can hold: ASCII letters, digits, `_`, and any byte of
// a non-ASCII character.
bool is_name_byte(char c);

// Each place in `reach` where `bare` stands as a whole name after a sigil
// (`$`, `@`, `%` or `#`): `at` is the name's offset, `braced` when it is
// written `${bare}`, `sigil` the sigil's offset. `spaced` when blanks stand
// between them, as a string lets them (`"$ x"`, `"$ {x}"`, `"${ x }"`).
// In text order.
struct SigilledName {
  std::size_t at = 0;
  bool braced = false;
  std::size_t sigil = 0;
  bool spaced = false;
};
std::vector<SigilledName> sigilled_names(std::string_view text, LexicalReach reach, std::string_view bare);

// Whether every occurrence of `bare` after a sigil in `reach` is a site the
// table records (a use, a declaration) or stands in a comment or POD; false
// on a braced one (`${x}`). A rename that edits only recorded sites misses
// no use when this holds. `placed` (sorted) holds occurrences the caller
// reads itself (a `use vars` list's names).
bool every_occurrence_recorded(std::string_view text, const semantic::SymbolTable& table, LexicalReach reach,
                               std::string_view bare, const std::vector<std::size_t>& placed = {});

// The occurrences of `bare` after a sigil in `reach` no site the table
// records, read as the lexical rename reads them (braced names, formats,
// the code of string evals, strings and patterns with perl's guess at a
// bracket after the name): the offsets of the names that are uses of a
// `kind` variable of the name, sorted; none when one cannot be told (or a
// string eval of run-time text could take one in a string for code), and
// then `unplaced` holds the offset of the first that cannot.
std::optional<std::vector<std::size_t>> unrecorded_variable_uses(std::string_view text, const parser::Node& root,
                                                                 const semantic::SymbolTable& table, LexicalReach reach,
                                                                 std::string_view bare, semantic::SymbolKind kind,
                                                                 const std::vector<std::size_t>& placed = {},
                                                                 std::optional<std::size_t>* unplaced = nullptr);

// Whether the variable declared at `start` is a `foreach $x (...)` loop
// variable written without `my`: perl aliases the lexical `$x` in scope
// there (or localises the package variable when there is none).
bool is_implicit_loop_variable(const parser::Node& root, std::size_t start);

// The end of what a declaration's own statement covers before the variable
// is in scope (`my $x = $x` reads the outer `$x` on its right side).
std::size_t declaration_statement_end(const parser::Node& root, std::size_t decl_start, std::size_t decl_end);

} // namespace vandrel::ide::rename
