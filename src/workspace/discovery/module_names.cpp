// Module names and short names of workspace files.
#include "workspace/discovery/module_names.hpp"

#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "perl/modules/module_path.hpp"

#include <algorithm>

namespace vandrel::workspace {

// Derives names from a file's URI by text alone: a module name from the part below a lib
// directory, or a short label from the last path segment. The two functions are independent, and
// short_uri falls back to the whole input where it finds no segment to show.
std::string path_to_module_name(std::string_view uri) {
  std::string text;
  if (auto path = base::uri_to_fs_path(uri); path && base::is_valid_utf8(path->native())) {
    text = path->native();
  } else if (const auto at = uri.find("file://"); at != std::string_view::npos) {
    // This fallback text is not percent-decoded, unlike a converted path.
    text = std::string(uri.substr(at + 7));
  } else {
    return {};
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  // Only these two extensions are cut, so test.t keeps its own.
  if (text.size() >= 3 && (text.ends_with(".pm") || text.ends_with(".pl"))) text.resize(text.size() - 3);
  if (text.size() >= 4 && text.starts_with("lib/")) return perl::module_path_to_name(text.substr(4));
  // The last match wins: /w/lib/app/lib/Foo/Bar passes on Foo/Bar.
  if (const auto at = text.rfind("/lib/"); at != std::string::npos) {
    return perl::module_path_to_name(text.substr(at + 5));
  }
  const auto slash = text.rfind('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  return last.empty() ? text : last;
}

std::string short_uri(std::string_view uri) {
  // scheme ":" ["//" authority] path ["?" query] ["#" fragment]
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t i = 0;
  if (uri.empty() || !is_alpha(uri[0])) return std::string(uri);
  while (i < uri.size() && (is_alpha(uri[i]) || (uri[i] >= '0' && uri[i] <= '9') || uri[i] == '+' || uri[i] == '-' ||
                            uri[i] == '.')) {
    ++i;
  }
  if (i >= uri.size() || uri[i] != ':') return std::string(uri);
  std::string_view rest = uri.substr(i + 1);
  if (rest.starts_with("//")) {
    const auto end = rest.find_first_of("/?#", 2);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // Cutting the query and fragment first keeps a slash inside them from being taken for the last
  // separator: /a.pm?x=/b gives a.pm.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return std::string(uri);
  const std::string_view last = rest.substr(rest.rfind('/') + 1);
  return last.empty() ? std::string(uri) : std::string(last);
}

} // namespace vandrel::workspace
