// The object-system model of one package section of a file: parents,
// roles, attributes, fields, methods, modifiers, exports and the framework
// in force. Built by `ClassModelBuilder` in one walk; plain data.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/classes/parent_choices.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel::semantic::classes {

enum class FrameworkKind : std::uint8_t {
  Moose,
  Moo,
  Mouse,
  ClassAccessor,
  ObjectPad,
  NativeClass,
  ParentBase,
  RoleTiny,
  ClassTiny,
  MojoBase, // `use Mojo::Base -base`, a parent class, or `-role`
};
std::string_view framework_name(FrameworkKind kind);

enum class AccessorMode : std::uint8_t { ReadWrite, ReadOnly, WriteOnly };
enum class ModifierKind : std::uint8_t { Before, After, Around, Override, Augment };
enum class AttributeIs : std::uint8_t { Ro, Rw, Lazy, Bare, Unknown };

struct MethodInfo {
  std::string name{};
  base::ByteSpan span{};
  bool generated = false;
  std::optional<AccessorMode> accessor_mode{};
  bool operator==(const MethodInfo&) const = default;
};

struct MethodModifier {
  std::string name{};
  base::ByteSpan span{};
  ModifierKind kind = ModifierKind::Before;
  bool operator==(const MethodModifier&) const = default;
};

struct Attribute {
  std::string name{};
  std::string accessor{};
  std::optional<std::string> isa{};
  std::optional<std::string> builder{};
  std::optional<std::string> predicate{};
  std::optional<std::string> clearer{};
  base::ByteSpan span{};
  bool has_default = false;
  bool required = false;
  bool coerce = false;
  bool trigger = false;
  AttributeIs is = AttributeIs::Unknown;
  bool operator==(const Attribute&) const = default;
};

struct FieldInfo {
  std::string name{};
  std::vector<std::string> attributes{};
  std::optional<std::string> reader{};
  std::optional<std::string> writer{};
  std::optional<std::string> accessor{};
  std::optional<std::string> mutator{};
  std::optional<std::string> default_{}; // summary of the initializer
  base::ByteSpan span{};
  bool param = false;
  bool operator==(const FieldInfo&) const = default;
};

struct ResolvedExport {
  std::string name{};
  base::ByteSpan span{};
  bool operator==(const ResolvedExport&) const = default;
};

struct ExporterMetadata {
  std::vector<ResolvedExport> export_{};
  std::vector<ResolvedExport> export_ok{};
  std::vector<std::string> unresolved{};
  std::unordered_map<std::string, std::vector<ResolvedExport>> export_tags{};
  bool operator==(const ExporterMetadata&) const = default;
};

struct ClassModel {
  std::string name{};
  std::vector<Attribute> attributes{};
  std::vector<FieldInfo> fields{};
  std::vector<MethodInfo> methods{};
  std::vector<MethodInfo> adjust_blocks{};
  std::vector<std::string> parents{};
  // When a branch requires a module before it sets @ISA: the choices in file
  // order and the parents no choice decides; `parents` is then the choice
  // made when the first required module loads (`choose_parents` makes it
  // for another answer to what loads).
  std::vector<ParentChoice> parent_choices{};
  std::vector<std::string> fixed_parents{};
  std::vector<std::string> roles{};
  std::vector<MethodModifier> modifiers{};
  std::vector<std::string> export_list{};
  std::vector<std::string> export_ok_list{};
  std::optional<ExporterMetadata> exporter{};
  bool uses_c3 = false;
  std::optional<FrameworkKind> framework{};
  bool role = false; // a role framework's package (Moo::Role, Moose::Role, Role::Tiny, ...)
  bool operator==(const ClassModel&) const = default;
};

using ExportTagMap = std::unordered_map<std::string, std::vector<std::string>>;

// Reads one file's package sections into class models. Single use:
// `ClassModelBuilder().build(root)`.
class ClassModelBuilder {
public:
  ClassModelBuilder() = default;
  static ClassModelBuilder new_() { return {}; }
  // The models, in the order their package sections ended.
  std::vector<ClassModel> build(const parser::Node& root) &&;

  // Member extraction (also used directly by tests).
  void extract_has_with_names(const std::vector<std::string>& raw_names,
                              const std::vector<std::pair<parser::Node, parser::Node>>& options, std::size_t start,
                              std::size_t end);
  void extract_has_from_pairs(const std::vector<std::pair<parser::Node, parser::Node>>& pairs, std::size_t start,
                              std::size_t end, bool subscript_only);
  static std::string value_summary(const parser::Node& node);
  static std::optional<std::string> object_pad_reader_name(std::string_view field, const std::vector<std::string>& attrs);
  static std::optional<std::string> object_pad_writer_name(std::string_view field, const std::vector<std::string>& attrs);
  static std::optional<std::string> object_pad_accessor_name(std::string_view field,
                                                             const std::vector<std::string>& attrs);
  static std::optional<std::string> object_pad_mutator_name(std::string_view field,
                                                            const std::vector<std::string>& attrs);

private:
  void visit_node(const parser::Node& node, int depth);
  void visit_statement_list(const std::vector<parser::Node>& statements, int depth);
  void flush_current_package();
  void detect_framework(const std::string& module, const std::vector<std::string>& args);
  void add_metaclass_method(std::string_view module, base::ByteSpan span);
  void set_framework(FrameworkKind kind);
  void extract_isa_from_node(const parser::Node& value);
  void extract_exception_classes(const std::vector<std::string>& args, base::ByteSpan statement);
  void record_assignment(const parser::Node& variable, const parser::Node* value, bool declaration);
  // Statement-pattern steps: each returns how many statements it consumed
  // (0 when it did not apply).
  std::size_t try_framework_patterns(const std::vector<parser::Node>& statements, std::size_t i);
  // Whether a call of NAME declares attributes in the current package:
  // `has`, or a word an imported module installs to the same end.
  bool is_has_word(std::string_view name) const;
  // A `has` call, its names read through the enclosing literal loops.
  bool extract_has_call(const parser::kinds::FunctionCall& call, base::ByteSpan span);
  bool try_class_accessor(const parser::Node& statement);
  bool try_formfu_maker(const parser::Node& statement);
  void record_literal_array(const parser::Node& statement);
  void extract_class_tiny(const parser::Node& use_node, const std::vector<parser::Node>& statements, std::size_t i,
                          std::size_t& consumed);
  void extract_field(const parser::Node& statement, const parser::kinds::VariableDeclaration& decl);

  std::vector<ClassModel> models_;
  std::vector<ClassModel> exception_models_; // `use Exception::Class` for other packages
  std::string current_package_ = "main";
  std::vector<Attribute> attributes_;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
  std::vector<MethodInfo> adjust_blocks_;
  std::vector<std::string> parents_;
  std::vector<std::string> roles_;
  std::vector<MethodModifier> modifiers_;
  std::vector<std::string> export_list_;
  std::vector<std::string> export_ok_list_;
  ExportTagMap export_tags_;
  std::unordered_set<std::string> package_aliases_;
  // `my @NAMES = qw(...)` of the file: the names and the statement, for a
  // maker given `@NAMES`.
  std::unordered_map<std::string, std::pair<std::vector<std::string>, base::ByteSpan>> literal_arrays_;
  bool makes_accessors_ = false; // a maker installed methods in the current package
  std::unordered_map<std::string, FrameworkKind> package_frameworks_;
  std::unordered_set<std::string> role_packages_; // packages that use a role framework
  std::unordered_map<std::string, std::string_view> has_words_; // package -> an imported `has`-like word
  bool uses_c3_ = false;
  bool uses_exporter_ = false;
  std::optional<FrameworkKind> framework_;
  // Enclosing `foreach` loops, innermost last.
  std::vector<LoopNames> loops_;
};

bool initializer_is_current_package(std::string_view package, const parser::Node& node);
std::vector<std::string> collect_accessor_names(const parser::Node& node);
// `my @NAMES = qw(...)` or `@NAMES = (...)`: the array's name and the words
// of its literal list, for a maker later given `@NAMES`; nullopt for
// anything else or an empty list.
std::optional<std::pair<std::string, std::vector<std::string>>> literal_name_array(const parser::Node& expression);
// Whether `use MODULE` installs a `meta` method in the package: Moose,
// Mouse and their role modules.
bool is_metaclass_framework(std::string_view module);
// The class model's reading of a word list (same as `expand_symbol_list`).
std::vector<std::string> expand_arg_to_names(std::string_view text);
std::optional<ModifierKind> modifier_kind_from_name(std::string_view name);

// Export resolution.
std::pair<std::vector<ResolvedExport>, std::vector<std::string>> resolve_exports(
    const std::vector<std::string>& raw, const std::unordered_map<std::string, base::ByteSpan>& subs);
std::optional<std::vector<std::string>> collect_static_symbol_names(const parser::Node& node);
std::optional<std::string> collect_single_symbol_name(const parser::Node& node);
void flatten_comma_expression(const parser::Node& node, std::vector<const parser::Node*>& out);
ExportTagMap collect_export_tags(const parser::Node& initializer);
void merge_export_tags(ExportTagMap& target, ExportTagMap source);
// Assembles a package's metadata from its methods and raw lists; empties `tags`.
ExporterMetadata assemble_exporter_metadata(const std::vector<MethodInfo>& methods,
                                            const std::vector<std::string>& export_list,
                                            const std::vector<std::string>& export_ok_list, ExportTagMap& tags);

} // namespace vandrel::semantic::classes
