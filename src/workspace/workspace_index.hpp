// `WorkspaceIndex`: the workspace-wide map of indexed files (each with its
// generation, symbols and owning workspace folder) and the list of folder
// URIs files are attributed to. Thread-safe: the file map and the folder
// list each sit behind their own reader-writer lock, never held together.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vandrel::workspace {

// One workspace-wide symbol record.
struct WorkspaceSymbol {
  std::string name;
  std::string uri;
  std::optional<std::string> qualified_name;
  std::optional<std::string> container_name;
  std::optional<std::string> workspace_folder_uri;
};

struct IndexedFile {
  std::string uri;            // as given when indexed
  std::uint64_t generation = 0;
  std::uint64_t text_hash = 0;
  std::size_t text_size = 0;
  bool had_parse_errors = false;
  std::vector<WorkspaceSymbol> symbols;
  std::optional<std::string> workspace_folder; // longest folder URI containing the file
};

struct IndexCounts {
  std::size_t files = 0;
  std::size_t symbols = 0;
};

class WorkspaceIndex {
public:
  // Replaces the folder URIs files are attributed to.
  void set_workspace_folders(std::vector<std::string> folder_uris);
  std::vector<std::string> workspace_folders() const;

  // (Re)indexes a file: parses it and replaces its entry. An unchanged text
  // only records the new generation. `had_parse_errors`, when the caller
  // already parsed exactly this text, is taken instead of parsing it again.
  // The error is a display text.
  base::Result<std::monostate, std::string> index_file_with_generation(
      std::string_view uri, std::string_view text, std::uint64_t generation,
      std::optional<bool> had_parse_errors = std::nullopt);
  // Forgets the file stored under the key of `uri`; nothing when absent.
  void remove_file(std::string_view uri);

  bool contains(std::string_view uri) const;
  std::optional<IndexedFile> file(std::string_view uri) const;
  IndexCounts counts() const;
  // Keys of the files attributed to exactly this folder URI.
  std::vector<std::string> files_in_folder(std::string_view folder_uri) const;
  std::vector<WorkspaceSymbol> file_symbols(std::string_view uri) const;


private:
  std::optional<std::string> folder_for(std::string_view uri) const;

  mutable std::shared_mutex files_mutex_;
  std::unordered_map<std::string, IndexedFile> files_;
  mutable std::shared_mutex folders_mutex_;
  std::vector<std::string> folders_;
};

} // namespace vandrel::workspace
