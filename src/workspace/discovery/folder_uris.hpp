// Workspace roots as URIs and paths: root paths to file URIs, the include
// directories a folder's discovery re-admits, and whether a document lies
// inside a folder. Pure functions.
#pragma once

#include "workspace/discovery/discovery.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {

// A `file` URI for a root path; a text already starting with "file:" (any
// case) is returned unchanged, a relative or Windows path is made absolute
// by a leading "/" (backslashes turned to slashes). Never fails.
std::string root_path_to_file_uri(std::string_view path_or_uri);

// The file-system path of a text that is a `file` URI or an absolute path.
std::optional<std::filesystem::path> source_path_from_uri_or_path(std::string_view text);

// The root-path rule for folder records: the trimmed text itself when it
// starts with "/", else the path of the `file` URI it is, else none.
std::optional<std::string> folder_root_path(std::string_view uri);

// The include paths of a folder that discovery must search although they
// sit below a skipped directory (local/lib/perl5): relative, normalised,
// in first-seen order, without duplicates. Paths escaping the root are dropped.
DiscoveryIncludeAllowlist include_path_allowlist(const std::filesystem::path& root,
                                                 const std::vector<std::string>& include_paths);

// True when `uri` is the folder itself or lies below it, compared by whole
// path components: file:///w/a contains file:///w/a/x.pm but not
// file:///w/ab/x.pm. A trailing "/" on the folder is allowed.
bool uri_is_under_folder(std::string_view folder_uri, std::string_view uri);


} // namespace vandrel::workspace
