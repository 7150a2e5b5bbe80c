// Document links of one text, found line by line: modules named by `use`
// and `require` lines, files named by a quoted `require`, and `L<...>`
// references in POD to modules and to sections of the same document. Every
// link is deferred: it carries what its target is computed from when the
// editor asks (`resolve` below), never the target itself. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire_location.hpp"

namespace vandrel::ide::links {

enum class LinkType : std::uint8_t { Module, File, PodSection };

struct DocumentLink {
  base::WireRange range;
  std::string tooltip; // "Open Foo::Bar", "Open POD section NAME"
  LinkType type = LinkType::Module;
  std::string value;    // the module name, the path as written, the section name
  std::string base_uri; // the linking document's URI as given
};

// "module", "file", "pod_section".
std::string_view link_type_name(LinkType type);

// The links of `text` in document order (by line; left to right within a
// POD line). Pragmas and `use parent`/`use base` lines give none; neither
// does a POD link to the document's own package.
std::vector<DocumentLink> compute_links(std::string_view base_uri, std::string_view text);

// One of the pragmas `use` lines give no link for.
bool is_pragma(std::string_view name);
// Identifier pieces joined by "::" (ASCII letters, digits, "_"; no digit first).
bool is_well_formed_module_name(std::string_view name);
// Non-empty, and only ASCII letters, digits, spaces, "-" and "_".
bool is_valid_pod_section_fragment(std::string_view section);
// "\" as "/" and runs of separators as one, but a leading "//" kept.
std::string normalize_document_link_file_path(std::string_view path);
// The file URI a (normalised) path names: a network path, a drive path, an
// absolute path, an absolute URI, or a path relative to the folder of
// `base_uri` (a file URI); none when it cannot be made.
std::optional<std::string> resolve_file_link_target(std::string_view base_uri, std::string_view path);
// Whether `text` reads as an absolute URI (a scheme, then ":").
bool looks_like_uri(std::string_view text);
// `base_uri` with its fragment replaced by `section` (spaces as "%20").
std::string pod_section_target(std::string_view base_uri, std::string_view section);
// The public documentation page of a module not found on the include path.
std::string module_documentation_url(std::string_view module);

} // namespace vandrel::ide::links
