// Reading a whole file as UTF-8 text for the batch modes, with the error
// description the user sees when it cannot be read.
#pragma once

#include "base/result.hpp"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vandrel::app {

// The file's bytes when they are valid UTF-8; else the reason ("No such file
// or directory", "Is a directory", "file is not valid UTF-8").
base::Result<std::string, std::string> read_utf8_file(const std::string& path);

// The batch report over one `tool` profile file: writes `render(text)` to
// `out` and returns 0; when the file cannot be read, writes
// "PATH: error reading TOOL profile: REASON" to `err` and returns 1.
int report_on_profile(const std::string& path, std::string_view tool,
                      const std::function<std::string(const std::string& text)>& render, std::ostream& out,
                      std::ostream& err);

} // namespace vandrel::app
