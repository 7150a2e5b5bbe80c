/*
 * Writes provider fact traces as JSON, one object for a single trace and an array for a list. The
 * list form calls the single form for each element, so both give the same keys in the same order,
 * and an empty list comes out as [] rather than null.
 */
#include "lsp/protocol/fact_trace_json.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vandrel::lsp {

nlohmann::ordered_json fact_trace_json(const workspace::facts::ProviderFactTrace& t) {
  using workspace::facts::name_of;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["surface"] = std::string(name_of(t.surface));
  j["source"] = std::string(name_of(t.source));
  j["provenance"] = std::string(name_of(t.provenance));
  j["confidence"] = std::string(name_of(t.confidence));
  j["freshness"] = std::string(name_of(t.freshness));
  j["fallback_state"] = std::string(name_of(t.fallback_state));
  // Both branches of ?: need one common type, so each side is wrapped in ordered_json; an unset
  // optional still writes its key.
  j["anchor_id"] = t.anchor_id ? nlohmann::ordered_json(*t.anchor_id) : nlohmann::ordered_json(nullptr);
  j["source_hash"] = t.source_hash ? nlohmann::ordered_json(*t.source_hash) : nlohmann::ordered_json(nullptr);
  j["model_version"] = t.model_version ? nlohmann::ordered_json(*t.model_version) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json fact_traces_json(const std::vector<workspace::facts::ProviderFactTrace>& traces) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : traces) list.push_back(fact_trace_json(t));
  return list;
}

} // namespace vandrel::lsp
