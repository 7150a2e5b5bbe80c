// Cards of pragmas (a fixed table) and of modules (their file, links and
// POD synopsis and description, or where they were searched for). Module
// resolution and file reads are the caller's, passed in as functions, so
// the card logic stays pure.
#pragma once

#include "perl/pod/pod_doc.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::hover {

std::optional<std::string> build_pragma_hover(std::string_view name);

struct ModuleLookup {
  // The module file's URI, or nothing when no include path holds it.
  std::function<std::optional<std::string>(std::string_view module)> resolve;
  // The POD of the file at a URI; nothing when unreadable or not a file.
  std::function<std::optional<perl::PodDoc>(std::string_view uri)> read_pod;
  // For the not-found card.
  std::vector<std::string> include_paths;
  bool use_system_inc = false;
};

// Always a card. A qualified name no file holds whole (`Scalar::Util::blessed`,
// `Data::Dumper::Indent`) shows the card of its package part when that is found.
std::string build_module_hover(std::string_view module, const ModuleLookup& lookup);

std::string module_found_card(std::string_view module, std::string_view module_uri, const perl::PodDoc* pod);
std::string module_not_found_card(std::string_view module, const std::vector<std::string>& include_paths,
                                  bool use_system_inc);

} // namespace vandrel::ide::hover
