// "perl.explainMissingModuleLookup" at the protocol boundary: the argument
// read into a request (a module name, or an object carrying one, possibly
// inside a missing-module diagnostic, with its document and position) and
// the replayed lookup written as "missing_module_lookup_explanation.v1".
#pragma once

#include "ide/reports/missing_module_lookup.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vandrel::lsp::protocol {

struct MissingModuleLookupRequest {
  std::string module; // as sent; possibly empty
  std::optional<std::string> uri;
  struct Position {
    std::uint32_t line = 0, character = 0;
  };
  std::optional<Position> position;
};

// The request, or the refusal text ("Missing module for missing-module
// lookup" when no source names a module).
std::variant<MissingModuleLookupRequest, std::string> read_missing_module_lookup_request(const nlohmann::json& argument);

// The lookup as replayed.
struct MissingModuleLookupFacts {
  MissingModuleLookupRequest request;
  std::string expected_relative_path;
  bool document_open = false;
  std::string root;                   // the context's workspace root
  std::optional<std::string> folder_uri;
  std::size_t workspace_root_count = 0;
  std::string workspace_root_class;
  std::optional<std::string> workspace_root_hash;
  std::vector<ide::reports::LookupRoot> roots;
  std::size_t open_document_uri_count = 0;
  std::uint64_t resolution_timeout_ms = 0;
  bool use_perl5lib = false, use_system_inc = false, dot_or_workspace_root_caveat = false;
  std::string perl5lib_policy;
  perl::ModuleUriResolution outcome;
  bool resolved_from_open_document = false;
};

nlohmann::json missing_module_lookup_json(const MissingModuleLookupFacts& facts);
// Without a workspace root: nothing was looked up.
nlohmann::json missing_module_lookup_no_root_json(const MissingModuleLookupRequest& request);

} // namespace vandrel::lsp::protocol
