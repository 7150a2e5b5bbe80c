// The JSON form of a `ProviderFactTrace` carried in provider-decision
// receipts: its keys in a fixed order, enumerations as their variant names.
// Kept at the protocol boundary so the fact records stay JSON-free.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace vandrel::lsp {

// {"surface", "source", "provenance", "confidence", "freshness",
// "fallback_state", "anchor_id", "source_hash", "model_version"}, absent
// optionals as null.
nlohmann::ordered_json fact_trace_json(const workspace::facts::ProviderFactTrace& trace);
nlohmann::ordered_json fact_traces_json(const std::vector<workspace::facts::ProviderFactTrace>& traces);

} // namespace vandrel::lsp
