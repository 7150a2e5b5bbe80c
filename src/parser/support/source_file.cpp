// Perl source recognition by extension, for URIs and completion paths.
#include "parser/support/source_file.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <array>
#include <optional>

namespace vandrel::parser {
namespace {

// Decides by file extension whether something is a Perl source, and separately joins a directory
// and a name into completion text. A URI is cut at its query or fragment, percent-decoded, reduced
// to its last meaningful path segment, and the text after that segment's last dot is checked
// against this list. Entries must be lower case without a dot to read like the rest, since the
// check drops one leading dot and ignores ASCII case.
constexpr std::array<std::string_view, 9> kPerlExtensions = {"pl", "pm", "t", "psgi", "cgi",
                                                             "ep", "tt", "tt2", "mason"};

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

} // namespace

bool is_perl_source_extension(std::string_view ext) {
  if (ext.empty()) return false;
  if (ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) return false;
  for (auto e : kPerlExtensions) {
    if (iequals_ascii(ext, e)) return true;
  }
  return false;
}

bool is_perl_source_uri(std::string_view uri) {
  // Cutting comes before decoding, so an escaped "%23" becomes a "#" inside the name instead of
  // starting a fragment.
  const auto cut = uri.find_first_of("?#");
  std::string_view part = uri.substr(0, cut);

  // Declared outside the branch because `part` may view this buffer until the function returns.
  std::string decoded;
  if (part.find('%') != std::string_view::npos) {
    decoded.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (part[i] == '%' && i + 2 < part.size() &&
          base::hex_digit_value(part[i + 1]) >= 0 && base::hex_digit_value(part[i + 2]) >= 0) {
        // "%70" gives 7 * 16 + 0 = 112, the letter "p", so "foo.%70l" is read as "foo.pl". An
        // incomplete or non-hex escape is copied literally.
        decoded.push_back(static_cast<char>(base::hex_digit_value(part[i + 1]) * 16 + base::hex_digit_value(part[i + 2])));
        i += 2;
      } else {
        decoded.push_back(part[i]);
      }
    }
    if (base::is_valid_utf8(decoded)) part = decoded;
  }

  // Last component, ignoring empty and "." segments.
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= part.size()) {
    const auto slash = part.find('/', pos);
    const auto seg = part.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // Skipping empty segments lets "lib/Foo.pm/" still yield "Foo.pm".
    if (!seg.empty() && seg != ".") last = seg;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (!last || *last == "..") return false;
  const auto dot = last->rfind('.');
  // A leading dot marks a hidden file's name, not an extension, so ".pl" is refused.
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto ext = last->substr(dot + 1);
  if (ext.empty()) return false;
  return is_perl_source_extension(ext);
}

std::string build_completion_path(std::string_view dir, std::string_view name, bool is_dir) {
  std::string out;
  if (dir == ".") {
    out = name;
  } else {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    out.reserve(dir.size() + name.size() + 2);
    // Trailing slashes are gone by now, so "lib//" and "a.pl" give "lib/a.pl", and the root "/"
    // gives "/a.pl".
    out.append(dir).append("/").append(name);
  }
  if (is_dir) out.push_back('/');
  return out;
}

} // namespace vandrel::parser
