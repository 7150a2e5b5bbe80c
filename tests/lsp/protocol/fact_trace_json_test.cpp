// The JSON form of provider fact traces.
#include "lsp/protocol/fact_trace_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp {
namespace {

using namespace workspace::facts;

// Fills provider fact traces and checks their JSON, first with the optional members unset and then
// with them set. The second trace starts as a copy of the first, so only the members assigned
// afterwards differ.
TEST(FactTraceJson, KeysInOrderAndVariantNames) {
  ProviderFactTrace bare;
  bare.surface = FactSurface::References;
  bare.source = FactSource::SemanticFact;
  // The cast pins the number: value 8 must go out as "DynamicBoundary".
  bare.provenance = static_cast<Provenance>(8);
  bare.confidence = Confidence::High;
  bare.freshness = Freshness::Fresh;
  bare.fallback_state = FallbackState::Primary;
  // Comparing dumped text also fixes the key order, which comparing parsed values would not.
  EXPECT_EQ(fact_trace_json(bare).dump(),
            R"({"surface":"References","source":"SemanticFact","provenance":"DynamicBoundary","confidence":"High",)"
            R"("freshness":"Fresh","fallback_state":"Primary","anchor_id":null,"source_hash":null,"model_version":null})");
  ProviderFactTrace full = bare;
  full.surface = FactSurface::SafeDelete;
  full.provenance = Provenance::ExactAst;
  // The largest unsigned 64-bit value would be altered by a detour through double.
  full.anchor_id = 18446744073709551615ULL;
  full.source_hash = "safe-delete-plan";
  full.model_version = 1;
  const auto j = fact_trace_json(full);
  EXPECT_EQ(j["anchor_id"].get<std::uint64_t>(), 18446744073709551615ULL) << "the full 64 bits";
  EXPECT_EQ(j["source_hash"], "safe-delete-plan");
  EXPECT_EQ(j["model_version"], 1);
  EXPECT_EQ(j["surface"], "SafeDelete");
  EXPECT_EQ(fact_traces_json({bare, full}).size(), 2u);
}

} // namespace
} // namespace vandrel::lsp
