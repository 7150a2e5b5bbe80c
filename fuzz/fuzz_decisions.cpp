// libFuzzer target for the decision and report inputs that come from the
// editor: any bytes read as JSON go through receipt completion, the
// client-state sanitiser, the explanation command's argument decoder and
// the missing-module argument reader with the module-name check. Aborts
// when completion is not a fixed point or removes a member, when the
// sanitised state keeps a member it does not know or a count that is not a
// count, when a payload's receipt copy keeps a URI, path or text member,
// or when a module name that passes the check could leave its root.
#include "ide/reports/missing_module_lookup.hpp"
#include "lsp/protocol/missing_module_lookup.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/protocol/workspace_trust_report.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
namespace protocol = vandrel::lsp::protocol;

void fuzz_decisions_fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool has_location_member(const json& v) {
  if (v.is_array()) {
    for (const json& item : v)
      if (has_location_member(item)) return true;
    return false;
  }
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    if (key == "uri" || key == "path" || key == "text" || key == "message" || key == "summary") return true;
    if (has_location_member(value)) return true;
  }
  return false;
}

void check_module_name(std::string_view name) {
  if (!vandrel::ide::reports::is_lookup_module_name(name)) return;
  const std::string rel = vandrel::ide::reports::expected_relative_path(name);
  if (rel.front() == '/' || rel.find("..") != std::string::npos || rel.find('\\') != std::string::npos ||
      rel.find('\0') != std::string::npos)
    fuzz_decisions_fail("a checked module name leaves its root", rel);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  check_module_name(raw);
  const json value = json::parse(raw, nullptr, false);
  if (value.is_discarded()) return 0;

  // Completion keeps every member and is a fixed point.
  const vandrel::lsp::JsonBox once = protocol::normalize_provider_decision_receipt(vandrel::lsp::JsonBox(value));
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (!once->contains(key) || (*once)[key] != member) fuzz_decisions_fail("completion changed a member", key);
  } else if (*once != value) {
    fuzz_decisions_fail("completion changed a non-object", value.dump());
  }
  if (*protocol::normalize_provider_decision_receipt(once) != *once)
    fuzz_decisions_fail("completion is not a fixed point", once->dump());

  // The payload's copy of any receipt carries no location.
  protocol::ProviderDecisionCopyablePayload payload;
  payload.request_receipt = once;
  if (has_location_member(protocol::to_json(payload)["request_receipt"]))
    fuzz_decisions_fail("a location survived the copy", value.dump());

  // The sanitised client state has the fixed shape whatever came in.
  for (const json* arg : {&value, value.is_array() && !value.empty() ? &value[0] : nullptr}) {
    const json summary = protocol::client_runtime_state_summary(protocol::read_client_runtime_state(arg));
    if (summary.size() != 5 || summary["dap"].size() != 7 || summary["perldoc"].size() != 3 ||
        summary["dap"]["launch_configuration"].size() != 16)
      fuzz_decisions_fail("the sanitised state changed shape", summary.dump());
    for (const auto& [key, count] : summary["dap"]["launch_configuration"].items())
      if (key.ends_with("_count") && !count.is_null() && !count.is_number_unsigned() && !count.is_number_integer())
        fuzz_decisions_fail("a count that is no count", key);
  }

  // The explanation's decoder and the module lookup's reader never throw.
  (void)protocol::read_explain_provider_decision_request(value);
  const auto request = protocol::read_missing_module_lookup_request(value);
  if (const auto* r = std::get_if<protocol::MissingModuleLookupRequest>(&request)) check_module_name(r->module);
  return 0;
}
