// `use lib` and `no lib` in force at an offset, found by a textual scan (no
// parse, no file-system access, no evaluation). Directories come back as
// texts relative to the workspace root, ready to be joined with each root
// and confined to it; `FindBin`-relative forms are resolved lexically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {

// One directory named by a statement.
struct UseLibEntry {
  std::string path;          // as written, with any script-directory form removed
  bool bin_relative = false; // written relative to the script's directory (FindBin)
  friend bool operator==(const UseLibEntry&, const UseLibEntry&) = default;
};

// One `use lib` (Add) or `no lib` (Remove) statement with its entries in
// source order. Statements without any entry produce no action.
struct UseLibAction {
  enum class Kind : std::uint8_t { Add, Remove };
  Kind kind = Kind::Add;
  std::vector<UseLibEntry> entries;
  friend bool operator==(const UseLibAction&, const UseLibAction&) = default;
};

// The `use lib` directories in force at `offset`, most recently added first.
std::vector<std::string> resolve_use_lib_paths_from_source_at_offset(
    std::string_view source, std::size_t offset, const std::filesystem::path& workspace_root,
    const std::optional<std::filesystem::path>& document_dir);

// The directories a `no lib` before `offset` has cancelled (and no later
// `use lib` has restored), in order of first cancellation.
std::vector<std::string> no_lib_cancelled_paths_at_offset(std::string_view source, std::size_t offset,
                                                          const std::filesystem::path& workspace_root,
                                                          const std::optional<std::filesystem::path>& document_dir);

// Every `use lib` / `no lib` statement of the text, in source order.
std::vector<UseLibAction> extract_use_lib_operations(std::string_view source);

// Reads the argument forms after `lib`: `qw` lists, parenthesised or bare
// lists of quoted strings. Appends to `out`.
void extract_paths_from_args(std::string_view args, std::vector<UseLibEntry>& out);

// Reads a comma-separated list of quoted strings; stops, keeping what it
// found, at the first item that is not a plain string.
void extract_quoted_list(std::string_view list, std::vector<UseLibEntry>& out);

// Directory texts relative to the workspace root, first occurrence kept;
// entries that climb out of their start or the workspace are dropped.
std::vector<std::string> resolve_use_lib_paths(std::span<const UseLibEntry> entries,
                                               const std::filesystem::path& workspace_root,
                                               const std::optional<std::filesystem::path>& document_dir);

// `path` relative to the workspace root (`.` for the root itself); a relative
// path as written; none for an absolute path outside the root or a remainder
// that climbs with `..`.
std::optional<std::string> path_to_relative_string(const std::filesystem::path& path,
                                                   const std::filesystem::path& workspace_root);

} // namespace vandrel::perl
