// The semantic model's own reading of Exporter declarations: per package,
// the named subs that `@EXPORT`, `@EXPORT_OK` and `%EXPORT_TAGS` offer.
// Independent of the class model's reading (class_model.hpp), by design:
// the two differ in normalisation, sigils and which forms they accept.
#pragma once

#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic::classes {

struct PackageExportMetadata {
  std::string package{};
  std::vector<ResolvedExport> export_{};
  std::vector<ResolvedExport> export_ok{};
  std::unordered_map<std::string, std::vector<ResolvedExport>> export_tags{};
  bool operator==(const PackageExportMetadata&) const = default;
};

struct FileExportMetadata {
  std::vector<PackageExportMetadata> packages{};
  bool operator==(const FileExportMetadata&) const = default;
};

struct PendingPackageExports {
  std::vector<std::string> export_{};
  std::vector<std::string> export_ok{};
  std::unordered_map<std::string, std::vector<std::string>> export_tags{};
  std::unordered_map<std::string, base::ByteSpan> subs{};
  bool uses_exporter = false;
};

class ExportMetadataBuilder {
public:
  std::string current_package = "main";
  PendingPackageExports pending{};
  std::vector<PackageExportMetadata> packages{};

  void visit(const parser::Node& node, int depth = 0);
  void flush_current_package();
  void capture_export_assignment(std::string_view sigil, std::string_view name, const parser::Node& value);
  // The same for a list of values (a hash's keys and values in turn).
  void capture_export_items(std::string_view sigil, std::string_view name, const std::vector<const parser::Node*>& items);
  void capture_readonly(const parser::kinds::FunctionCall& call);
};

std::optional<std::vector<std::string>> parse_name_list(const parser::Node& node);
std::vector<std::string> parse_string_value(std::string_view text);
std::optional<std::string> normalize_name(std::string_view text);

// One file's metadata: visit from "main", then the final flush.
FileExportMetadata build_file_export_metadata(const parser::Node& root);

} // namespace vandrel::semantic::classes
