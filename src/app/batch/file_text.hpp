// Reading a whole file as UTF-8 text for the batch modes, with the error
// description the user sees when it cannot be read.
#pragma once

#include "base/result.hpp"

#include <string>

namespace vandrel::app {

// The file's bytes when they are valid UTF-8; else the reason ("No such file
// or directory", "Is a directory", "file is not valid UTF-8").
base::Result<std::string, std::string> read_utf8_file(const std::string& path);

} // namespace vandrel::app
