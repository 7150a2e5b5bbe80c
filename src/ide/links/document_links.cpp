/*
 * Finds the links in Perl source and POD and works out what a link points to once that is asked
 * for. compute_links goes over the text twice: own_package learns the document's package name,
 * then each line goes to pod_line_links or code_line_links, depending on whether a POD block is
 * open. The links carry UTF-16 ranges and the text to resolve, not a target. The target functions
 * share no state: resolve_file_link_target expects a path already normalised, pod_section_target
 * takes a section name, and module_documentation_url takes a module name.
 */
#include "ide/links/document_links.hpp"

#include <array>
#include <cstddef>
#include <filesystem>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/utf16.hpp"
#include "base/white_space.hpp"
#include "perl/modules/import_head.hpp"
#include "perl/modules/module_path.hpp"
#include "semantic/classes/names.hpp"

namespace vandrel::ide::links {

namespace link_scan {

constexpr std::array<std::string_view, 34> kPragmas{
    "if",       "re",       "lib",      "ops",       "utf8",       "vars",       "subs",     "base",    "blib",
    "open",     "sort",     "bytes",    "strict",    "parent",     "fields",     "bigint",   "bignum",  "bigrat",
    "locale",   "vmsish",   "integer",  "feature",   "autouse",    "autodie",    "sigtrap",  "threads", "warnings",
    "constant", "overload", "encoding", "filetest",  "charnames",  "attributes", "diagnostics"};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Compares prefixes at column 0, so `=head` covers `=head1` and its deeper levels, and an indented
// `=pod` opens nothing. `=cut` is not in the list, so a stray one outside POD does not open a
// block.
bool starts_pod_block(std::string_view line) {
  for (std::string_view d : {"=head", "=pod", "=over", "=begin", "=for", "=encoding", "=item"})
    if (line.starts_with(d)) return true;
  return false;
}

// The UTF-16 column of byte `offset` in `line`.
std::uint32_t column(std::string_view line, std::size_t offset) {
  // In `é L<Foo::Bar>` the name starts at byte 5 but at column 4, because `é` is two bytes and one
  // UTF-16 unit.
  return static_cast<std::uint32_t>(base::utf16_units_between(line, 0, offset));
}

std::optional<DocumentLink> module_link(std::string_view base_uri, std::uint32_t line, std::string_view module,
                                        std::uint32_t start, std::uint32_t end) {
  // An empty name or an empty or reversed range gives no link, so callers can pass on what they
  // parsed without testing it first.
  if (module.empty() || start >= end) return std::nullopt;
  return DocumentLink{{{line, start}, {line, end}}, "Open " + std::string(module), LinkType::Module,
                      std::string(module), std::string(base_uri)};
}

// The visitor returns true to go on and false to stop, and gets the line number already narrowed
// to the width a range uses.
template <class Visit> void for_each_line(std::string_view text, Visit&& visit) {
  base::for_each_line(text, [&](const base::TextLine& line) { return visit(static_cast<std::uint32_t>(line.number), line.text); });
}

// Gives the first well-formed `package` name outside POD. Later packages in the same text are not
// considered, so a POD link to one of those still becomes a link.
std::optional<std::string> own_package(std::string_view text) {
  std::optional<std::string> found;
  bool pod = false;
  for_each_line(text, [&](std::uint32_t, std::string_view line) {
    if (pod) {
      if (line.starts_with("=cut")) pod = false;
      return true;
    }
    if (starts_pod_block(line)) {
      pod = true;
      return true;
    }
    std::string_view rest = base::trim_start(line, base::unicode_white_space);
    if (!rest.starts_with("package ")) return true;
    // 8 is the length of `package ` with its space. From `package Foo::Bar;` this leaves
    // `Foo::Bar;`, and the scan below stops at the semicolon with n = 8.
    rest = base::trim_start(rest.substr(8), base::unicode_white_space);
    std::size_t n = 0;
    while (n < rest.size() && (ascii_alpha(rest[n]) || ascii_digit(rest[n]) || rest[n] == ':' || rest[n] == '_')) ++n;
    // A malformed or missing name does not end the search; the next lines may still hold a usable
    // one.
    if (!is_well_formed_module_name(rest.substr(0, n))) return true;
    found = std::string(rest.substr(0, n));
    return false;
  });
  return found;
}

// Handles each `L<...>` that closes on this line; one left open ends the scan. The linked range is
// all the text between the brackets, while the target is only the trimmed part after a bar.
// `L<docs|Foo::Bar>` at column 0 links columns 2 to 15 to `Foo::Bar`.
void pod_line_links(std::string_view base_uri, std::uint32_t n, std::string_view line,
                    const std::optional<std::string>& own, std::vector<DocumentLink>& out) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = line.find("L<", at);
    if (open == std::string_view::npos) return;
    const std::size_t content = open + 2;
    const std::size_t close = line.find('>', content);
    if (close == std::string_view::npos) return;
    // Moved on before any `continue` below; otherwise a skipped reference would be found again
    // without end.
    at = close + 1;
    const std::uint32_t start = column(line, content);
    const std::uint32_t end = column(line, close);
    const std::string_view inner = base::trim(line.substr(content, close - content), base::unicode_white_space);
    std::string_view target = inner;
    if (const std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
      // A bar with nothing before it, as in `L<|Foo::Bar>`, makes the whole reference count as
      // malformed.
      if (base::trim(inner.substr(0, bar), base::unicode_white_space).empty()) continue;
      target = inner.substr(bar + 1);
    }
    target = base::trim(target, base::unicode_white_space);
    if (target.empty()) continue;
    // A leading slash means a section of this same document. A section of another module,
    // `L<Foo::Bar/name>`, ends up at the module test below and fails it, because a slash is no
    // part of a module name.
    if (target.front() == '/') {
      std::string_view section = base::trim(target.substr(1), base::unicode_white_space);
      // `L</"name">` names the section `name` (perlpod: the quotes are optional).
      if (section.size() >= 2 && section.front() == '"' && section.back() == '"')
        section = base::trim(section.substr(1, section.size() - 2), base::unicode_white_space);
      if (!is_valid_pod_section_fragment(section) || start >= end) continue;
      out.push_back(DocumentLink{{{n, start}, {n, end}}, "Open POD section " + std::string(section),
                                 LinkType::PodSection, std::string(section), std::string(base_uri)});
      continue;
    }
    // A name without `::` is not taken for a module, so `L<perlfunc>` gives no link; `strict` and
    // `warnings` are the two exceptions.
    const bool module = (target.find("::") != std::string_view::npos && is_well_formed_module_name(target)) ||
                        target == "strict" || target == "warnings";
    if (!module || (own && target == *own)) continue;
    if (auto link = module_link(base_uri, n, target, start, end)) out.push_back(std::move(*link));
  }
}

// Adds at most one link per line. What it is depends on the head: `use` names a module, a bare
// `require` a module with `::` in its name, and a quoted `require` a module file or any other
// file.
void code_line_links(std::string_view base_uri, std::uint32_t n, std::string_view line,
                     std::vector<DocumentLink>& out) {
  const auto head = perl::parse_module_import_head(line);
  if (!head) return;
  // `no Foo;` reads as a head too; only `use` and `require` lines link.
  const std::string_view word = base::trim_start(line, base::unicode_white_space);
  if (!word.starts_with("use") && !word.starts_with("require")) return;
  const auto start = column(line, head->start);
  const auto end = column(line, head->end);
  switch (head->head_kind) {
    case perl::ImportHeadKind::UseParent:
    case perl::ImportHeadKind::UseBase: return;
    case perl::ImportHeadKind::Use:
      if (is_pragma(head->module)) return;
      if (auto link = module_link(base_uri, n, head->module, start, end)) out.push_back(std::move(*link));
      return;
    case perl::ImportHeadKind::Require: break;
  }
  if (!head->quoted) {
    // A single bare word after `require` is not linked; `require Foo::Bar` is.
    if (head->module.find("::") == std::string_view::npos || is_pragma(head->module)) return;
    if (auto link = module_link(base_uri, n, head->module, start, end)) out.push_back(std::move(*link));
    return;
  }
  const std::string_view s = head->module;
  if (s.size() >= 3 && s.ends_with(".pm")) {
    const std::string name = perl::module_path_to_name(s);
    if (is_pragma(name)) return;
    if (auto link = module_link(base_uri, n, name, start, end)) out.push_back(std::move(*link));
    return;
  }
  // Any other quoted path stays as written; it is made into a URI only by
  // resolve_file_link_target.
  out.push_back(DocumentLink{{{n, start}, {n, end}}, "Open " + std::string(s), LinkType::File, std::string(s),
                             std::string(base_uri)});
}


std::string_view link_type_name(LinkType type) {
  switch (type) {
    case LinkType::Module: return "module";
    case LinkType::File: return "file";
    case LinkType::PodSection: return "pod_section";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new enumerator is not handled.
  return "module";
}

bool is_pragma(std::string_view name) {
  for (const auto p : kPragmas)
    if (p == name) return true;
  return false;
}

// For sections that pass this test, a space is the only character pod_section_target has to
// encode.
bool is_valid_pod_section_fragment(std::string_view section) {
  if (section.empty()) return false;
  for (const char c : section)
    if (!(ascii_alpha(c) || ascii_digit(c) || c == ' ' || c == '-' || c == '_')) return false;
  return true;
}

std::vector<DocumentLink> compute_links(std::string_view base_uri, std::string_view text) {
  std::vector<DocumentLink> out;
  // Needs its own pass, because POD that mentions the package may stand before the `package` line.
  const auto own = own_package(text);
  bool pod = false;
  for_each_line(text, [&](std::uint32_t n, std::string_view line) {
    // Tested before the opening directives, and the `=cut` line itself is not searched for links.
    if (pod && line.starts_with("=cut")) {
      pod = false;
      return true;
    }
    // The line that opens a block is searched too, so a link in `=head1` or `=item` text is found.
    if (pod || starts_pod_block(line)) {
      pod = true;
      pod_line_links(base_uri, n, line, own, out);
    } else {
      code_line_links(base_uri, n, line, out);
    }
    return true;
  });
  return out;
}

// `\\host\share//x` becomes `//host/share/x`: two leading separators mark a network path and are
// kept as exactly two, while each later run shrinks to one slash.
std::string normalize_document_link_file_path(std::string_view path) {
  if (path.find_first_of("/\\") == std::string_view::npos) return std::string(path);
  std::string out;
  std::size_t i = 0;
  const auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
    out = "//";
    i = 2;
    while (i < path.size() && sep(path[i])) ++i;
  }
  for (; i < path.size(); ++i) {
    if (sep(path[i])) {
      // Looking at the last character written is enough to drop repeats, also directly after the
      // leading `//`.
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

// One letter is enough for a scheme, so `C:/x` passes as a URI. Callers that accept drive paths
// have to test for those first.
bool looks_like_uri(std::string_view text) {
  if (text.empty() || !ascii_alpha(text.front())) return false;
  std::size_t i = 1;
  while (i < text.size() && (ascii_alpha(text[i]) || ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    ++i;
  if (i >= text.size() || text[i] != ':') return false;
  for (const char c : text)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
  return true;
}

// The order of the cases matters, as each takes forms a later one would misread. A path starting
// with `//` also starts with `/`, and a drive path also looks like a URI.
std::optional<std::string> resolve_file_link_target(std::string_view base_uri, std::string_view path) {
  if (path.size() >= 2 && path.starts_with("//")) {
    // The path brings its own `//host`, so only the scheme is put in front; the drive case below
    // needs the empty host as well.
    std::string uri = "file:" + std::string(path);
    if (!base::parse_file_url(uri)) return std::nullopt;
    return uri;
  }
  if (path.size() >= 3 && ascii_alpha(path[0]) && path[1] == ':' && path[2] == '/') {
    std::string uri = "file:///" + std::string(path);
    if (!base::parse_file_url(uri)) return std::nullopt;
    return uri;
  }
  // When no URL can be made from the path, control falls through to the cases that need the base.
  if (path.starts_with("/"))
    if (auto uri = base::absolute_path_to_file_url(std::filesystem::path(std::string(path)))) return uri;
  // From here on the base must itself be a URI, also when `path` turns out to be one.
  if (!looks_like_uri(base_uri)) return std::nullopt;
  if (looks_like_uri(path)) return std::string(path);
  const auto base_path = base::uri_to_fs_path(base_uri);
  // A relative path is joined to the folder of the linking document, so a base that is no file
  // path, or has no folder, gives none.
  if (!base_path || !base_path->has_parent_path()) return std::nullopt;
  return base::absolute_path_to_file_url(base_path->parent_path() / std::string(path));
}

std::string pod_section_target(std::string_view base_uri, std::string_view section) {
  // With no `#` in the base, `find` gives npos and the whole base is kept. `a.pm#old` with the
  // section `See Also` gives `a.pm#See%20Also`.
  std::string out(base_uri.substr(0, base_uri.find('#')));
  out.push_back('#');
  for (const char c : section) {
    if (c == ' ') out += "%20";
    else out.push_back(c);
  }
  return out;
}

std::string module_documentation_url(std::string_view module) {
  return "https://metacpan.org/pod/" + std::string(base::trim(module, base::unicode_white_space));
}

} // namespace link_scan

std::string_view link_type_name(LinkType type) {
  return link_scan::link_type_name(type);
}

bool is_pragma(std::string_view name) {
  return link_scan::is_pragma(name);
}

// The one public function here with no twin in link_scan: the scanners above call this one,
// through the header's declaration.
bool is_well_formed_module_name(std::string_view name) {
  return semantic::classes::is_package_name(name);
}

bool is_valid_pod_section_fragment(std::string_view section) {
  return link_scan::is_valid_pod_section_fragment(section);
}

std::vector<DocumentLink> compute_links(std::string_view base_uri, std::string_view text) {
  return link_scan::compute_links(base_uri, text);
}

std::string normalize_document_link_file_path(std::string_view path) {
  return link_scan::normalize_document_link_file_path(path);
}

bool looks_like_uri(std::string_view text) {
  return link_scan::looks_like_uri(text);
}

std::optional<std::string> resolve_file_link_target(std::string_view base_uri, std::string_view path) {
  return link_scan::resolve_file_link_target(base_uri, path);
}

std::string pod_section_target(std::string_view base_uri, std::string_view section) {
  return link_scan::pod_section_target(base_uri, section);
}

std::string module_documentation_url(std::string_view module) {
  return link_scan::module_documentation_url(module);
}

} // namespace vandrel::ide::links
