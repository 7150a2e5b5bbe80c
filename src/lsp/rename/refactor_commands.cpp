// Refactoring receipts; see refactor_commands.hpp.
#include "lsp/rename/refactor_commands.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/protocol/rename_json.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;
using ide::refactor::DeleteProofState;

constexpr const char* kSafeDeleteClaim =
    "records safe-delete blocker proof only; no live symbol-level delete behavior changes";

// A workspace edit that changes nothing, {"changes": {}}. Receipts use it so that their edit
// members stay objects when there is nothing to apply.
json empty_edit() { return json{{"changes", json::object()}}; }

// Starts with the members shared by every outcome and merges in one outcome's set. The order of
// the tests decides which: no blocker list, then blockers found, then no proof, then an
// unavailable proof, and only then real edits. A blocked symbol is thus reported as blocked even
// when no proof was made.
json rollback_proof_json(const server::SafeDeleteReport& report) {
  json p{{"claim_boundary", "safe-delete edit rollback proof only; no live symbol-level delete edits are applied"},
         {"edits_applied", false},
         {"live_symbol_delete_enabled", false},
         {"provider", "safe_delete"},
         {"provider_action", "safeDelete/symbolDeleteEditRollbackProof"}};
  // Fills the shared object with the "nothing could be planned" members. "rollback_safe" is false
  // here because nothing was proved, unlike the blocked case below.
  const auto unavailable = [&](const std::string& reason) {
    p.update(json{{"blocked_before_edit", false}, {"edit_plan_state", "unavailable"}, {"planned_delete_edit_count", 0},
                  {"planned_delete_workspace_edit", empty_edit()}, {"reason", reason}, {"rollback_edit_count", 0},
                  {"rollback_required", false}, {"rollback_safe", false}, {"rollback_workspace_edit", empty_edit()},
                  {"source_backed", false}, {"source_backed_state", "source_backed_range_unavailable"}});
    return p;
  };
  // An unset list and an empty one mean different things: unset says no blocker result exists,
  // empty says none was found and planning may go on.
  if (!report.blockers) return unavailable("compiler_receipt_missing");
  if (!report.blockers->empty()) {
    // Rollback counts as safe here only because there is no edit to undo. It is no permission to
    // delete: the delete command also asks for the "planned" state, which this outcome lacks.
    p.update(json{{"blocked_before_edit", true}, {"edit_plan_state", "blocked"}, {"planned_delete_edit_count", 0},
                  {"planned_delete_workspace_edit", empty_edit()},
                  {"reason", "safe-delete blockers prevent edit planning; rollback is not required"},
                  {"rollback_edit_count", 0}, {"rollback_required", false}, {"rollback_safe", true},
                  {"rollback_workspace_edit", empty_edit()}, {"source_backed", false},
                  {"source_backed_state", "blocked_before_source_edit"}});
    return p;
  }
  if (!report.proof) return unavailable("document_unavailable");
  const auto& proof = *report.proof;
  if (proof.state == DeleteProofState::Unavailable) return unavailable(proof.unavailable_reason);
  // Only Planned gives a safe rollback. The other states that get this far still show both edits,
  // for example one planned delete with "new_parse_error" and "rollback_safe" false, so a reader
  // must check the state and not just the edit count.
  const bool ok = proof.state == DeleteProofState::Planned;
  // Deletion is written as replacing the whole range with an empty text, in a one-element list
  // keyed by the document's URI.
  json del{{"changes", {{report.uri, json::array({{{"range", protocol::to_json(report.delete_range)}, {"newText", ""}}})}}}};
  // The undo edit inserts at an empty range, because the old end no longer exists once the text is
  // gone. A deletion from 2:0 to 5:0 is undone by putting the removed text back at 2:0.
  json undo{{"changes",
             {{report.uri, json::array({{{"range", protocol::to_json(base::WireRange{report.delete_start, report.delete_start})},
                                         {"newText", proof.removed_text}}})}}}};
  p.update(json{{"blocked_before_edit", false},
                {"edit_plan_state", ok ? "planned"
                                    : proof.state == DeleteProofState::NewParseError ? "new_parse_error"
                                                                                     : "verification_failed"},
                {"planned_delete_edit_count", 1}, {"planned_delete_workspace_edit", del},
                {"reason", "source-backed symbol-delete edit can be inverted exactly; no live symbol-level delete was "
                           "executed"},
                {"rollback_edit_count", 1}, {"rollback_required", true}, {"rollback_safe", ok},
                {"rollback_verification", proof.restores_original ? "restores_original" : "failed"},
                {"rollback_workspace_edit", undo}, {"source_backed", true},
                {"source_backed_state", "source_backed_subroutine_range"}});
  return p;
}

// The blocker receipt, normalised.
json safe_delete_receipt(const server::SafeDeleteReport& report, bool with_proof) {
  // Cautious defaults that hold for every outcome; later updates replace or add members by name.
  // The live edit stays empty and its count 0 whatever the decision.
  json r{{"provider", "safe_delete"},
         {"live_provider_result", empty_edit()},
         {"live_provider_edit_count", 0},
         {"no_live_behavior_change", true},
         {"compiler_receipt", nullptr},
         {"trace_only_no_live_behavior_change", true},
         {"provider_action", "safeDelete/runtimeBlockerUxReceipt"},
         {"source_backed", false},
         {"source_backed_state", "not_proven_by_safe_delete_trace"},
         {"claim_boundary", kSafeDeleteClaim}};
  // Returns early, before the symbol, blocker and rollback members are set, so callers must cope
  // with their absence.
  if (report.symbol.empty()) {
    r.update(json{{"confidence", "low"}, {"decision", "fallback"}, {"dynamic_boundary", false},
                  {"fact_source", "provider_runtime"}, {"fallback_state", "compiler_missing"}, {"freshness", "unknown"},
                  {"note", "safe-delete blocker UX proof found no symbol at request position"},
                  {"reason", "no_symbol_at_request_position"}});
    return *protocol::normalize_provider_decision_receipt(JsonBox(std::move(r)));
  }
  r["symbol"] = report.symbol;
  // Stays null when there is no blocker result, which tells that case from "checked and allowed".
  json ux = nullptr;
  if (report.blockers) {
    // The two lists run in step: the same index describes the same blocker, and the preview takes
    // its message from index 0.
    json reasons = json::array(), messages = json::array();
    for (const auto& b : *report.blockers) {
      reasons.push_back(b.reason);
      messages.push_back(b.message);
    }
    // With no blockers the members read allowed, "none" and no confirmation; with one or more they
    // read blocked, "no_edit" and confirmation required.
    const bool none = report.blockers->empty();
    ux = json{{"blocker_messages", messages}, {"blocker_reasons", reasons}, {"decision", none ? "allowed" : "blocked"},
              {"fallback", none ? "none" : "no_edit"}, {"provider", "safe_delete"}, {"requires_confirmation", !none}};
    r["rollback_receipt"] = json{
        {"blocked_before_edit", !none}, {"live_provider_edit_count", 0}, {"provider", "safe_delete"},
        {"reason", none ? "safe-delete plan allowed; no live symbol-level delete was executed"
                        : "safe-delete blocker emitted no live edits; rollback is not required"},
        {"rollback_required", false}, {"rollback_safe", true}};
    r["blocker_reasons"] = reasons;
    r["blocker_count"] = report.blockers->size();
  } else {
    // A count of 0 here does not mean the delete is allowed: the null rollback receipt and null
    // blocker display mark that nothing was checked.
    r["rollback_receipt"] = nullptr;
    r["blocker_reasons"] = json::array();
    r["blocker_count"] = 0;
  }
  r["live_blocker_ux"] = ux;
  // Null unless the caller asked for the proof, so readers must test for an object first.
  r["symbol_delete_edit_rollback"] = with_proof ? rollback_proof_json(report) : json(nullptr);
  // Merged last so that the classifier has the final word on the decision. It sees only the
  // blockers, not the proof, which is why the delete command checks the proof separately.
  const auto d = ide::refactor::classify_safe_delete(report.blockers);
  r.update(json{{"decision", d.decision}, {"reason", d.reason}, {"fact_source", d.fact_source},
                {"confidence", d.confidence}, {"freshness", d.freshness}, {"fallback_state", d.fallback_state},
                {"dynamic_boundary", d.dynamic_boundary}});
  return *protocol::normalize_provider_decision_receipt(JsonBox(std::move(r)));
}

void record_safe_delete(RequestContext& ctx, const json& receipt) {
  ctx.server.provider_decisions->record("safe_delete", JsonBox(receipt));
}

// The command's receipt normalised, recorded as `provider`'s decision and
// answered.
HandlerOutcome answer_receipt(RequestContext& ctx, const char* provider, json receipt) {
  // Normalised again because the callers have changed the receipt since it was first built. What
  // is recorded and what is answered are therefore the same JSON.
  receipt = *protocol::normalize_provider_decision_receipt(JsonBox(std::move(receipt)));
  // Boxes a copy, since the receipt is still needed for the answer on the next line.
  ctx.server.provider_decisions->record(provider, JsonBox(receipt));
  return HandlerOutcome::of(receipt);
}

// Falls back to the word "symbol" so that user messages still read as sentences when the receipt
// names none.
std::string symbol_text(const json& receipt) {
  const auto it = receipt.find("symbol");
  return it != receipt.end() && it->is_string() ? it->get<std::string>() : "symbol";
}

// The position the command's first argument names; an error naming the
// `missing` argument when there is none.
base::Result<server::PositionQuery, JsonRpcError> position_argument(const json& arguments, std::string_view missing) {
  // Must come before arguments[0], because indexing a const array past its end is undefined. The
  // code is JSON-RPC's "invalid params", and the text becomes, for example, "Missing safe-delete
  // argument".
  if (arguments.empty()) return base::Err(JsonRpcError{-32602, "Missing " + std::string(missing) + " argument", {}});
  return protocol::read_versioned_position(&arguments[0]);
}

} // namespace

HandlerOutcome preview_safe_delete_command(RequestContext& ctx, const json& arguments) {
  auto at = position_argument(arguments, "safe-delete preview");
  if (!at) return HandlerOutcome::fail(std::move(at.error()));
  const json& argument = arguments[0];
  // Needs the object test first, as value() throws on other types. The comparison is between JSON
  // values, so only a real true asks for the proof; "true" and 1 count as false.
  const auto proof = argument.is_object() && argument.value("includeEditRollbackProof", json(false)) == json(true);
  const auto report = ctx.core.safe_delete(at.value(), proof, ctx.cancel);
  json receipt = safe_delete_receipt(report, proof);
  // Records the receipt as it stands before the preview members are added; answer_receipt records
  // the finished one later under the same provider.
  record_safe_delete(ctx, receipt);
  const std::string decision = receipt.value("decision", "");
  const std::string symbol = symbol_text(receipt);
  std::string message;
  if (decision == "allowed") {
    message = "Safe delete preview: `" + symbol + "` has no semantic blockers, but no symbol deletion was applied.";
  } else if (decision == "blocked") {
    // Looks up the first blocker message by path; the default "blocked" covers a receipt whose
    // message list is missing or empty.
    auto first = receipt.value(json::json_pointer("/live_blocker_ux/blocker_messages/0"), std::string("blocked"));
    // Blocker messages are sentences: their own full stop would double the one below.
    if (first.ends_with('.')) first.pop_back();
    message = "Safe delete refused for `" + symbol + "`: " + first + ". No edits were applied.";
  } else {
    message = "Safe delete preview unavailable for `" + symbol + "`: " + receipt.value("reason", "") +
              ". No edits were applied.";
  }
  // Replaces the boundary text and provider action set when the receipt was built, and leaves the
  // decision and its reason alone.
  receipt.update(json{{"claim_boundary", "scoped safe-delete UX preview only; no live symbol-level delete edits are applied"},
                      {"edits_applied", false}, {"live_symbol_delete_enabled", false},
                      {"provider_action", "perl.previewSafeDelete"}, {"user_message", message},
                      {"ux_surface", "scoped_live_symbol_delete_preview"}, {"workspace_edit", empty_edit()}});
  return answer_receipt(ctx, "safe_delete", std::move(receipt));
}

HandlerOutcome safe_delete_symbol_command(RequestContext& ctx, const json& arguments) {
  auto at = position_argument(arguments, "safe-delete");
  if (!at) return HandlerOutcome::fail(std::move(at.error()));
  // The proof is always requested here, unlike in the preview, because the edit offered below is
  // taken from it.
  const auto report = ctx.core.safe_delete(at.value(), true, ctx.cancel);
  json receipt = safe_delete_receipt(report, true);
  // Indexing a non-const object adds a null for a missing key, so the early "no symbol" receipt
  // gives a null proof here instead of an error. The reference points into `receipt` and must not
  // be used once that is moved.
  const json& proof = receipt["symbol_delete_edit_rollback"];
  const bool allowed = receipt.value("decision", "") == "allowed";
  // Two separate gates: the decision says nothing blocks the delete, the proof says it can be
  // undone. A blocked plan also reports a safe rollback, so the "planned" state has to be tested
  // as well.
  const bool proven = proof.is_object() && proof.value("edit_plan_state", "") == "planned" &&
                      proof.value("rollback_safe", false);
  json edit = empty_edit();
  std::string message;
  const std::string symbol = symbol_text(receipt);
  if (allowed && proven) {
    // Copied out of the proof so that it can go both into the client request and into the answer.
    edit = proof["planned_delete_workspace_edit"];
    message = "Safe delete of `" + symbol + "` is ready to apply; review the edit before accepting it.";
    const std::string title = "Safe delete " + symbol;
    const std::string description = "Review source-backed safe-delete edit for " + symbol + " before applying.";
    const auto& caps = ctx.capabilities();
    // Without both capabilities no request is sent, and the edit reaches the client only as
    // "workspace_edit" in the answer.
    if (caps.apply_edit && caps.workspace_edit_metadata_support) {
      json metadata{{"description", description}, {"isRefactoring", true}, {"label", title}};
      // The client's reply is ignored, so whether the user accepted the edit is not known here;
      // "edits_applied" stays false even after a successful send.
      auto sent = ctx.session.send_server_request("workspace/applyEdit",
                                                  json{{"label", title}, {"edit", edit}, {"metadata", metadata}},
                                                  [](const auto&) {});
      if (sent) {
        spdlog::debug("[vandrel::runtime::client_requests] Requested workspace/applyEdit with metadata label={}", title);
        receipt["apply_edit_requested"] = true;
        receipt["apply_edit_request"] =
            json{{"description", description}, {"id", sent.value()}, {"label", title}, {"metadata", metadata}};
      } else {
        // A failed send is only logged: the command still succeeds with the edit in its answer,
        // but without the "apply_edit_requested" member.
        spdlog::warn("[vandrel::runtime::language::refactor_runtime_blocker_receipts] Failed to request "
                     "workspace/applyEdit with metadata error={}",
                     sent.error());
      }
    }
  } else if (!allowed) {
    message = "Safe delete refused for `" + symbol + "`: " + receipt.value("reason", "") + ". No edits were applied.";
  } else {
    message = "Safe delete refused for `" + symbol + "`: the delete edit could not be proved reversible (" +
              (proof.is_object() ? proof.value("reason", proof.value("edit_plan_state", "")) : std::string()) +
              "). No edits were applied.";
  }
  // "live_symbol_delete_enabled" is true exactly when a real edit is in "workspace_edit"; in each
  // refused case that edit is still the empty one.
  receipt.update(json{{"provider_action", "perl.safeDeleteSymbol"}, {"workspace_edit", edit},
                      {"live_symbol_delete_enabled", allowed && proven}, {"edits_applied", false},
                      {"user_message", message}});
  return answer_receipt(ctx, "safe_delete", std::move(receipt));
}

HandlerOutcome preview_package_rename_command(RequestContext& ctx, const json& arguments) {
  auto at = position_argument(arguments, "package rename preview");
  if (!at) return HandlerOutcome::fail(std::move(at.error()));
  const json& argument = arguments[0];
  // On a value that is not an object find() gives end(), so such an argument takes the same path
  // as a missing name.
  const auto name = argument.find("newName");
  // "workspace_edit" stays empty for every outcome; a computed rename goes only into
  // "planned_workspace_edit", so a client that applies the former changes nothing.
  json receipt{{"provider", "rename"}, {"provider_action", "perl.previewPackageRename"},
               {"ux_surface", "scoped_package_rename_preview"}, {"edits_applied", false},
               {"live_package_rename_enabled", false}, {"returned_workspace_edit_count", 0},
               {"workspace_edit", empty_edit()}, {"trace_only_no_live_behavior_change", true},
               {"claim_boundary", "scoped package rename preview only; no package rename edits are applied"},
               {"source_backed", false}, {"source_backed_state", "not_authorized_by_package_rename_preview"}};
  if (name == argument.end() || !name->is_string()) {
    receipt.update(json{{"note", "rename blocker UX proof missing newName"}, {"decision", "fallback"},
                        {"reason", "compiler_missing"}, {"fallback_state", "compiler_missing"},
                        {"planned_workspace_edit", nullptr}, {"planned_live_provider_edit_count", 0},
                        {"user_message", "Package rename preview unavailable for `symbol` -> `new name`: compiler "
                                         "proof is unavailable. No edits were applied."}});
  } else {
    // Runs the core's rename on the same position and name, and only reports the edits it returns.
    auto planned = ctx.core.rename({at.value(), name->get<std::string>()}, ctx.cancel);
    const std::string new_name = name->get<std::string>();
    json planned_edit = nullptr;
    // These defaults stand when the rename fails or comes back with no value, so both cases are
    // reported as "no_result".
    std::string symbol = "symbol", decision = "fallback", reason = "no_result", state = "no_result", detail;
    std::size_t count = 0;
    // Two layers are tested: first that the call did not fail, then that it returned something to
    // look into.
    if (planned && planned.value()) {
      const auto& o = planned.value()->outcome;
      symbol = o.symbol.empty() ? symbol : o.symbol;
      if (o.status == ide::rename::RenameStatus::Edits) {
        planned_edit = protocol::rename_changes_json(o.files);
        count = o.edit_count();
        decision = "allowed";
        reason = "compiler_preview_allowed";
        state = "none";
      } else {
        // A missing symbol is a "fallback", any other refusal is "blocked". An index that is not
        // ready is blocked too, but its state asks for a refresh of the workspace facts instead of
        // "no_edit".
        decision = o.status == ide::rename::RenameStatus::NoSymbol ? "fallback" : "blocked";
        reason = o.reason;
        detail = o.message.empty() ? o.reason : o.message;
        state = o.status == ide::rename::RenameStatus::IndexNotReady ? "refresh_workspace_facts" : "no_edit";
      }
    }
    receipt.update(json{{"decision", decision}, {"reason", reason}, {"fallback_state", state}, {"symbol", symbol},
                        {"new_name", new_name}, {"planned_workspace_edit", planned_edit},
                        {"planned_live_provider_edit_count", count}});
    receipt["user_message"] =
        decision == "allowed"
            ? "Package rename preview: `" + symbol + "` can be planned as `" + new_name +
                  "`, but no package rename edits were applied."
            : "Package rename preview refused for `" + symbol + "` -> `" + new_name + "`: " + detail +
                  ". No edits were applied.";
  }
  // Added after both branches, since neither returns a live edit and there is never anything to
  // roll back.
  receipt["rollback_receipt"] =
      json{{"claim_boundary", "package rename preview rollback proof only; no package rename edits are applied"},
           {"edits_applied", false}, {"provider", "rename"}, {"provider_action", "perl.previewPackageRename"},
           {"reason", "package rename preview returned no live edits; rollback is not required"},
           {"returned_workspace_edit_count", 0}, {"rollback_required", false}, {"rollback_safe", true}};
  // Recorded under "rename", apart from the safe-delete decisions.
  return answer_receipt(ctx, "rename", std::move(receipt));
}

} // namespace vandrel::lsp
