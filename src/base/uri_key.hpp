// Document keys: the canonical text under which every per-document map keeps
// a document (`uri_key`), the URI handed back to the editor
// (`normalize_uri`), the key forms under which one document's state may have
// been stored (`uri_key_variants`), and the path <-> URI helpers they need.
// Pure functions of their input (plus the current directory for relative
// paths); safe from any thread.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::base {

// An absolute URL read the way the URL Standard reads it, enough to give its
// serialisation: the scheme lower-cased, hosts of special schemes lower-cased,
// default ports dropped, dot segments resolved, characters outside each
// part's allowed set percent-encoded (escapes already present stay).
struct ParsedUrl {
  std::string scheme;                 // lower-case
  std::optional<std::string> host;    // with the authority's user info and port; none without "//"
  std::string path;                   // "/..." or, for an opaque path, the path as written
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment; // without "#"

  std::string serialize() const;
};

// None when `text` is not an absolute URL (a plain path, no scheme, an
// invalid host of a special scheme).
std::optional<ParsedUrl> parse_url(std::string_view text);

// The canonical key of a document URI or path: trimmed, legacy Windows forms
// repaired, a loopback host dropped from `file` URLs, the drive letter
// lower-cased. A text that is not a URL stays as trimmed. Never fails.
std::string uri_key(std::string_view text);

// The `file` URI (or other URL) of the same document for the editor: plain
// paths become `file` URIs (relative ones against the current directory);
// the drive letter keeps its case. Never fails.
std::string normalize_uri(std::string_view text);

// "file://" + the escaped components of `path`, joined onto the current
// directory when relative. Errors: "Failed to get current directory: {}",
// "Failed to convert path to URI: {}".
Result<std::string, std::string> fs_path_to_uri(const std::filesystem::path& path);

// A trimmed text starting with "/" taken as a path; otherwise the path of a
// `file` URI, or none.
std::optional<std::filesystem::path> source_path_from_uri_or_path(std::string_view text);

// Without repeats, in this order: the text as sent, its key, its normalised
// URI, its percent-decoded key, and for a `file` URI the local path, the URI
// rebuilt from that path and that URI's key.
std::vector<std::string> uri_key_variants(std::string_view text);

} // namespace vandrel::base
