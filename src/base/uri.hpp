// File URIs and local file-system paths: a small WHATWG-style reader for
// `file` URLs (host, dot segments, percent-encoding), the repair of legacy
// Windows drive and UNC forms, and the conversions between URIs and paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::base {

// True for the empty host, `localhost`, 127.0.0.1 and ::1 (bracketed or
// not), after trailing dots and enclosing brackets are removed and ASCII
// letters lower-cased.
bool is_local_file_host(std::string_view host);

// A `file` URI for a Windows drive path or UNC path written in one of the
// forms editors produce (`C:\x`, `file://C:/x`, `/C|/x`, `\\server\share`);
// none for everything else, including regular `file:///` URIs.
std::optional<std::string> normalize_legacy_windows_uri(std::string_view text);

// A parsed absolute URL with the `file` scheme, serialised the way the URL
// Standard does it: the host is lower-cased, `localhost` becomes empty and
// IP addresses are canonical; the path starts with `/`, has its `.` and `..`
// segments resolved and is percent-encoded (escapes already present stay).
struct FileUrl {
  std::string host; // empty when the URL has no host
  std::string path;
};

// The URL Standard's first reading of `text`: leading and trailing C0
// controls and spaces dropped, every tab and line break inside removed; then
// the scheme, letters first, up to the first ":". None without a scheme.
struct UrlInput {
  std::string text;
  std::size_t scheme_length = 0; // where the ":" after the scheme stands
  std::string_view scheme() const { return std::string_view(text).substr(0, scheme_length); }
  std::string_view rest() const { return std::string_view(text).substr(scheme_length + 1); } // after the ":"
};
std::optional<UrlInput> read_url_input(std::string_view text);

// A URL's path as the URL Standard's path state writes it: `raw` (one
// leading separator dropped) cut at "/" (and at "\\" when `backslash`),
// "." and ".." segments resolved in any spelling ("%2e"), every other
// segment percent-encoded where `escaped` holds, each written after a "/".
// `file` adds that scheme's drive-letter rules: a first segment "C|" is
// written "C:", and ".." never pops a lone drive letter.
std::string serialize_url_path(std::string_view raw, bool backslash, bool (*escaped)(unsigned char), bool file);

// Parses `text` as a URL; none when it is not an absolute URL, its scheme is
// not `file`, or its host is malformed.
std::optional<FileUrl> parse_file_url(std::string_view text);

// The local path a parsed file URL names: every segment percent-decoded.
// None when the URL has a host (no local path on this system) or a segment
// decodes to a NUL byte (which the OS would silently cut the path at).
std::optional<std::filesystem::path> file_url_to_fs_path(const FileUrl& url);

// The file-system path a `file` URI names (legacy Windows forms repaired
// first; a loopback host accepted; text mis-decoded as Latin-1 repaired);
// none for a plain path, another scheme or a remote host.
std::optional<std::filesystem::path> uri_to_fs_path(std::string_view text);

// "file://" + the percent-encoded components of an absolute path; none for a
// relative path.
std::optional<std::string> absolute_path_to_file_url(const std::filesystem::path& path);

} // namespace vandrel::base
