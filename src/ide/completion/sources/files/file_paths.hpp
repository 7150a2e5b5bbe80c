// Paths inside a string literal: the entries of the typed directory, one
// level deep, relative to the document's own folder. Refuses absolute paths,
// parent steps, long or malformed input, hidden and tool directories and
// Windows device names; looks at no more than 200 entries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/completion/sources.hpp"

namespace vandrel::ide::completion {

struct FilePathCandidate {
  std::string path; // label, insert and filter text: "lib/Foo.pm", "lib/Foo/"
  std::string detail;
  std::optional<std::string> documentation;
  bool is_directory = false;
};

// Detail and documentation of a directory entry by its own type (links not
// followed), its extension or its name.
std::pair<std::string, std::optional<std::string>> file_completion_metadata(const std::filesystem::path& path,
                                                                            std::filesystem::file_type type);

// The entries continuing `typed` (the string's text up to the cursor),
// resolved against `base_dir` (the document's folder), sorted by path bytes,
// at most 50. `cancelled` is polled before and during the walk.
std::vector<FilePathCandidate> complete_file_path_candidates(std::string_view typed,
                                                             const std::filesystem::path& base_dir,
                                                             const std::function<bool()>& cancelled = {});

// The items of `complete_file_path_candidates` for the request's typed text,
// each replacing the request's range. `complete_file_paths` (sources.hpp)
// has no folder to resolve against and answers nothing: a path is never
// read relative to the server's working directory.
CompletionItems complete_file_paths_in_folder(const FilePathRequest& request,
                                              const std::filesystem::path& document_folder,
                                              const CompletionCancelProbe& probe);

} // namespace vandrel::ide::completion
