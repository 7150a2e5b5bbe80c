// Reading a file the server opens on its own (indexing, watched files,
// created files) as UTF-8 text: UTF-8 with or without a byte order mark,
// UTF-16 with one; undecodable bytes become U+FFFD. Stateless, thread-safe.
#pragma once

#include "base/file_read.hpp"
#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vandrel::workspace {

// The decoding of raw file bytes; never fails.
std::string decode_text_with_encoding_fallback(std::string bytes);

// The file's text, or the error of reading it with its kind kept
// (callers test for std::errc::permission_denied). Only regular files are
// read; one over `max_bytes` (the open-document parse limit by default) is
// std::errc::file_too_large.
base::Result<std::string, std::error_code> read_text_with_encoding_fallback(
    const std::filesystem::path& path, std::size_t max_bytes = base::kMaxReadFileBytes);

} // namespace vandrel::workspace
