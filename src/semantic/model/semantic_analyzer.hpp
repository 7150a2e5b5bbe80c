// The semantic model of one file: symbol table, class models, export
// metadata, package edges, generated members, classified source ranges and
// hover texts, built once by `analyze_with_source` and never changed, so
// any number of threads may read it. Queries: definitions and references
// within the file, method resolution orders and inherited methods.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/export_metadata.hpp"
#include "semantic/model/fact_records.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic::model {

enum class SemanticTokenType : std::uint8_t {
  Variable = 0,
  VariableDeclaration = 1,
  Function = 4,
  FunctionDeclaration = 5,
  Method = 6,
  Class = 7,
  Namespace = 8,
  Keyword = 10,
  KeywordControl = 11,
  Number = 13,
  String = 14,
  Regex = 15,
  Comment = 16,
  Operator = 18,
  Punctuation = 19,
  Label = 20,
};

enum class SemanticTokenModifier : std::uint8_t { Declaration = 0, Static = 3, DefaultLibrary = 9 };

struct SemanticToken {
  std::vector<SemanticTokenModifier> modifiers{};
  base::ByteSpan location{};
  SemanticTokenType token_type = SemanticTokenType::Variable;
  bool operator==(const SemanticToken&) const = default;
};

struct HoverInfo {
  std::string signature{};
  std::vector<std::string> details{};
  std::optional<std::string> documentation{};
  bool operator==(const HoverInfo&) const = default;
};

using ModelsByName = std::unordered_map<std::string, classes::ClassModel>;

class SemanticAnalyzer {
public:
  SymbolTable symbol_table{};
  std::vector<SemanticToken> semantic_tokens{};
  std::string source{};
  std::vector<classes::ClassModel> class_models{};
  classes::FileExportMetadata export_metadata{};
  std::vector<PackageEdge> package_edges{};
  std::vector<GeneratedMember> generated_members{};
  std::unordered_map<base::ByteSpan, HoverInfo> hover_info{};

  static SemanticAnalyzer analyze_with_source(const parser::Node& root, std::string_view source);

  // Definitions and references within the file.
  const Symbol* find_definition(std::size_t offset) const;
  // The same over a symbol table alone, for callers that hold one without a model.
  static const Symbol* find_definition_in(const SymbolTable& table, std::size_t offset);
  std::vector<base::ByteSpan> find_all_references(std::size_t offset, bool include_declaration) const;
  std::vector<base::ByteSpan> find_all_references_for_symbol(const Symbol& symbol, bool include_declaration) const;
  const Symbol* resolve_definition_target(const Symbol& symbol) const;

  // Method resolution. The models of a re-opened package are merged.
  ModelsByName models_by_name() const;
  // The same over class models built without a model (one file's, in file order).
  static ModelsByName models_by_name(const std::vector<classes::ClassModel>& class_models);
  static std::vector<std::string> c3_ancestor_order(std::string_view class_name, const ModelsByName& models);
  static std::vector<std::string> dfs_ancestor_order(std::string_view class_name, const ModelsByName& models);
  std::optional<base::ByteSpan> resolve_inherited_method_location(std::string_view class_name,
                                                                  std::string_view method) const;
  std::optional<HoverInfo> resolve_inherited_method_hover(std::string_view class_name, std::string_view method) const;
  static std::optional<HoverInfo> hover_for_model_method(const classes::ClassModel& model,
                                                         std::string_view requested_class, std::string_view method);
  std::optional<HoverInfo> resolve_plain_package_method_hover(std::string_view package, std::string_view method,
                                                              std::string_view requested_class = {}) const;

  // Documentation found in the source before `offset`.
  std::optional<std::string> extract_documentation(std::size_t offset) const;
  std::optional<std::string> extract_sub_documentation(std::size_t sub_start, std::size_t body_start,
                                                       std::size_t body_end) const;
  std::size_t line_number(std::size_t offset) const;
};

std::string format_signature_params(const parser::Node& node);
bool is_control_keyword(std::string_view name);
bool is_file_test_operator(std::string_view op);
// The 64-bit FNV-1a id of a generated member.
std::uint64_t generated_member_id(std::string_view package, std::string_view name, std::uint64_t anchor);
std::vector<GeneratedMember> derive_generated_members(const std::vector<classes::ClassModel>& models);

} // namespace vandrel::semantic::model
