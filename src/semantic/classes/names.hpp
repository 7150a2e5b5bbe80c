// Name texts as the class models read them out of the tree: trimming,
// quote-word lists, export names. Pure functions; none fails.
#pragma once

#include "parser/parse.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic::classes {

// Trims Unicode white space, then single quotes, then double quotes, then
// white space again; nothing when nothing is left.
std::optional<std::string> normalize_symbol_name(std::string_view text);
// The same trim, possibly empty.
std::string normalize_literal(std::string_view text);
// Splits at runs of Unicode white space, empty pieces dropped.
std::vector<std::string> split_unicode_words(std::string_view text);

// Names of a string, bare word or (nested) array literal, normalised.
std::vector<std::string> collect_symbol_names(const parser::Node& node);

// The name a `q(...)` or `qq{...}` holds (`use parent q(A)` names A): empty
// when it holds anything else, none when `text` is no such quote.
std::optional<std::string> quote_operator_word(std::string_view text);
// The words of a qw list (any delimiter), or the normalised text as one name.
std::vector<std::string> expand_symbol_list(std::string_view text);
// `expand_symbol_list`, each word normalised and stripped of one leading
// `$`, `%`, `&` or `@`.
std::vector<std::string> expand_export_name_list(std::string_view text);
// Drops every entry equal to an earlier one.
void dedupe_preserve_order(std::vector<std::string>& list);

// Whether an array named `name` is `package`'s @ISA: `@ISA` itself, or the
// qualified `@Package::ISA` (`@::ISA` and `@main::ISA` in main).
bool is_package_isa_name(std::string_view name, std::string_view package);

// The module a `use` names, without the version the tree keeps after it
// (`use parent 0.221 qw(...)`, `use Moo 2;`).
std::string_view use_module_name(std::string_view module);

// What `use Mojo::Base ARGS` makes of the package: `-base` makes it a
// subclass of Mojo::Base, a class name a subclass of that class, `-role` a
// role; each of them gives it `has`, whose accessors read and write. Only
// flags such as `-strict` or `-signatures` make no class.
struct MojoBaseImport {
  std::optional<std::string> parent;
  bool role = false;
  bool has_accessors() const { return parent.has_value() || role; }
};
MojoBaseImport read_mojo_base_import(const std::vector<std::string>& args);

// What `use MODULE` adds to a Moo or Moose package beyond plain functions:
// CLI::Osprey's import composes CLI::Osprey::Role into it and installs
// `option`, a `has` whose extra options describe a command-line switch.
// Nothing for any other module.
struct ImportedRole {
  std::string_view role;
  std::string_view has_word; // a word that declares attributes as `has` does
};
std::optional<ImportedRole> imported_role(std::string_view module);

// `$CLASS || 'Default'` (or `//`): the literal a program that sets nothing
// gets, as Catalyst::Exception's `extends($CATALYST_EXCEPTION_CLASS ||
// 'Catalyst::Exception::Base')`; NODE itself when it is no such choice.
const parser::Node& or_fallback(const parser::Node& node);

// The names a `foreach` over a literal list gives its loop variable: one
// per element of strings, quote-words and nested lists. `names` is empty
// when any element is computed (a variable, a call, an interpolation, a
// range): such a loop still shadows an outer loop of the same variable.
struct LoopNames {
  std::string variable; // "_" for `$_`, "x" for `my $x` or `$x`
  std::optional<std::vector<std::string>> names;
  // Where the names are written when the loop runs over an array the file
  // fills with a literal list (`for (@SHARED)`): that assignment.
  std::optional<base::ByteSpan> written;
};
std::optional<LoopNames> read_loop_names(const parser::Node& variable, const parser::Node& list);
// A statement modifier `... for LIST`: `$_` takes each element.
std::optional<LoopNames> read_postfix_loop_names(const parser::kinds::StatementModifier& modifier);
// The names `node` stands for: when it is a scalar a loop binds (innermost
// first), that loop's names; otherwise `collect_symbol_names`.
std::vector<std::string> names_in_loops(const parser::Node& node, const std::vector<LoopNames>& loops);
// The assignment that writes the names a loop binds `node` to, when the
// loop runs over a named array; none for a literal list or anything else.
std::optional<base::ByteSpan> loop_names_written(const parser::Node& node, const std::vector<LoopNames>& loops);
// `for (@NAME)` over an array in `arrays` (its names and the assignment that
// writes them): the loop's names are that array's.
void take_array_names(LoopNames& loop, const parser::Node& list,
                      const std::unordered_map<std::string, std::pair<std::vector<std::string>, base::ByteSpan>>& arrays);

// The classes `use Exception::Class (NAME => {isa => ..., fields => [...],
// description => ...}, NAME2, ...)` makes, as its import compiles them: each
// NAME a class whose @ISA is its `isa` (Exception::Class::Base without one),
// with the subs it declares for the class: `description` when given one,
// `Fields` and an accessor per field when given fields, `_defaults` when
// given defaults. Its `alias` is a function of the importing package, no
// method. A name or option only run time gives (a variable) is left out.
struct ExceptionClassDecl {
  std::string name;
  std::vector<std::string> parents;
  std::vector<std::string> methods;
};
std::vector<ExceptionClassDecl> read_exception_class_import(const std::vector<std::string>& args);

// The methods one of HTML::FormFu::Attribute's makers installs for the
// attribute NAME when a class calls it on itself:
// `__PACKAGE__->mk_output_accessors(qw(NAME))` makes NAME, NAME_xml and
// NAME_loc; `mk_attrs` NAME and NAME_xml, and the three `add_` and `del_`
// forms (and the same for a NAME ending in `attributes` shortened to
// `attrs`, NAME_loc included). Empty for any other method name.
std::vector<std::string> formfu_maker_methods(std::string_view maker, std::string_view name);

// The method Moo names for an option set to 1: `predicate` makes `has_NAME`
// and `clearer` `clear_NAME`, or `_has_NAME` and `_clear_NAME` for a private
// `_NAME`; `builder` names `_build_NAME`. OPTION is one of those three.
std::string flag_method_name(std::string_view option, std::string_view attr);

// A `has` call's parts as Moose and Moo read them: the first argument names
// the attribute or attributes, the rest are option pairs (a hash-shaped
// list, or a flat list of literal keys and values, read up to the first key
// that is computed).
struct HasCall {
  const parser::Node* names = nullptr;
  const parser::kinds::NodePairs* hash = nullptr;
  parser::kinds::NodePairs flat{};
  const parser::kinds::NodePairs& options() const { return hash ? *hash : flat; }
};
HasCall read_has_call(const std::vector<parser::Node>& args);

// The values a list assignment `(TARGETS) = (VALUES)` gives the package
// array `@name` among its targets, in order: perl hands out the values by
// position and an array takes all that remain. Nothing when the array is not
// a target, is lexical (`my`), or a value before it has no known count (a
// call, an array).
std::vector<const parser::Node*> list_assignment_values(const std::vector<parser::Node>& targets, const parser::Node& value,
                                                        std::string_view name, bool lexical);

// Segments separated by "::", each an ASCII identifier.
bool is_package_name(std::string_view text);
// An unsigned decimal with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_unsigned_index(std::string_view text);

} // namespace vandrel::semantic::classes
