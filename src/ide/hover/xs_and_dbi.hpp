// Fixed documentation shared by the hover cards, signature help and (later)
// completion: the Perl C API names an XS file uses, and the methods of DBI
// database and statement handles. Static tables; pure lookups.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace vandrel::ide::hover {

struct XsApiEntry {
  std::string_view name;
  std::string_view signature;
  std::string_view description;
};

// One of the 15 XS API names, exactly.
std::optional<XsApiEntry> find_xs_api_entry(std::string_view name);

// An `.xs`/`.xsi` URI (any case) or a text that reads like XS.
bool source_is_xs(std::string_view text, std::string_view uri);

// (signature, description) of a DBI handle method; the receiver text picks
// the database or statement handle's rows.
std::optional<std::pair<std::string_view, std::string_view>> get_dbi_method_documentation(std::string_view receiver,
                                                                                          std::string_view method);

} // namespace vandrel::ide::hover
