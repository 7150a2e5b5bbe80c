// The method router: cancel notification, cancelled-id check, cancellation
// registration, lifecycle gate, method table, records (latency and the live
// provider-decision trace), late cancellation and the response. Runs on the
// serving loop (cancel notifications) and on the scheduler's threads; holds
// no lock while a handler runs. A handler that throws is answered -32603,
// never left unanswered.
#include <chrono>

#include <spdlog/spdlog.h>

#include "lsp/decisions/live_provider_trace.hpp"
#include "lsp/dispatch/lifecycle.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/runtime/latency.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"

namespace vandrel::lsp {

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kNotAdvertised = "Method not advertised in server capabilities";

void handle_cancel_notification(LspServer& server, const JsonBox& params) {
  auto id = protocol::cancel_request_id(params.get());
  if (!id) return;
  auto start = Clock::now();
  // Only an id in flight is remembered; it is forgotten once answered.
  server.cancellation.cancel_notification(*id);
  auto latency = Clock::now() - start;
  spdlog::debug("[vandrel::runtime::dispatch::request_cancellation] Enhanced cancellation processed latency={}ns request={}",
                std::chrono::duration_cast<std::chrono::nanoseconds>(latency).count(), id->debug());
  if (latency > std::chrono::milliseconds(50))
    spdlog::warn("[vandrel::runtime::dispatch::request_cancellation] Cancellation latency exceeded 50ms");
}

JsonRpcError method_not_found(std::string_view method) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return {error_code::MethodNotFound, "Method '" + std::string(method) + "' not found or not supported",
          protocol::method_not_found_data(method, secs)};
}

// The row the router dispatches a method to: none for a method the router
// matched already, one the server only sends, or a test route outside the
// end-to-end runtime mode.
const MethodRoute* dispatched_route(const LspServer& server, std::string_view method) {
  const MethodRoute* route = find_route(method);
  if (!route || route->kind == RouteKind::Router || route->kind == RouteKind::Sent) return nullptr;
  if (route->test_only && server.tuning.runtime_mode != RuntimeMode::E2e) return nullptr;
  return route;
}

// Runs a table entry's handler, or answers as a switched-off feature.
HandlerOutcome run_route(RequestContext& ctx, const MethodRoute& route, HandlerArgs args) {
  if (!route.handler || (route.gate && !ctx.session.feature_enabled(route.gate)))
    return HandlerOutcome::fail({error_code::MethodNotFound, kNotAdvertised, {}});
  if (route.secondary) return run_with_fallback(ctx, route.handler, route.secondary, std::move(args));
  return route.handler(ctx, std::move(args));
}

// A row that answers its own cancellation: answered at once when its token
// is already set, and its token forgotten when the handler returns.
HandlerOutcome run_guarded(RequestContext& ctx, const MethodRoute& route, HandlerArgs args) {
  if (route.cancel_provider.empty() || !ctx.id) return run_route(ctx, route, std::move(args));
  RequestCleanupGuard guard(ctx.server.cancellation, ctx.id);
  if (args.params && ctx.cancel.is_cancelled()) {
    std::string message = "Request cancelled - ";
    message += route.cancel_provider;
    message += " provider";
    return HandlerOutcome::fail({error_code::RequestCancelled, std::move(message), {}});
  }
  return run_route(ctx, route, std::move(args));
}

struct Routed {
  std::optional<JsonRpcResponse> finished;
  HandlerOutcome outcome;
};

// The cancellable wrapper: a request cancelled while it waited is answered
// -32800 without running; otherwise runs and records its latency.
Routed route_cancellable(RequestContext& ctx, const MethodRoute& route, HandlerArgs args, const std::string& method) {
  auto start = Clock::now();
  LspServer& server = ctx.server;
  const std::optional<JsonRpcId>& id = ctx.id;
  if (id && server.cancellation.contains(*id)) {
    server.cancellation.clear_cancel(*id);
    record_lsp_request_latency(method, start);
    return {cancelled_response_with_method(args.id_value, method), {}};
  }
  HandlerOutcome outcome = run_guarded(ctx, route, std::move(args));
  record_lsp_request_latency(method, start);
  return {std::nullopt, std::move(outcome)};
}

// The receipt of what the request answered; a failure to record is
// swallowed, since the answer must go out as the handler made it.
void record_live_trace(LspServer& server, std::string_view method, const HandlerOutcome& outcome) noexcept {
  if (!server.provider_decisions->recording()) return;
  try {
    record_live_provider_decision_trace(*server.provider_decisions, method, outcome);
  } catch (...) {
  }
}

std::optional<JsonRpcResponse> build_response(const std::string& method, HandlerOutcome outcome,
                                              const std::optional<JsonRpcId>& id) {
  constexpr const char* kTarget = "[vandrel::runtime::dispatch::response]";
  switch (outcome.kind) {
    case HandlerOutcome::Kind::Value: {
      if (!id) {
        spdlog::trace("{} Request is a notification (id missing), no response method={}", kTarget, method);
        return std::nullopt;
      }
      spdlog::trace("{} Sending successful response method={}", kTarget, method);
      JsonRpcResponse response;
      response.id = id;
      response.result = std::move(outcome.value);
      return response;
    }
    case HandlerOutcome::Kind::None:
      spdlog::trace("{} Request is a notification, no response method={}", kTarget, method);
      return std::nullopt;
    case HandlerOutcome::Kind::Error:
      if (!id) {
        spdlog::debug("{} Suppressed error response for notification request method={} error={}", kTarget, method,
                      outcome.error.debug());
        return std::nullopt;
      }
      spdlog::debug("{} Sending error response method={} error={}", kTarget, method, outcome.error.debug());
      JsonRpcResponse response;
      response.id = id;
      response.error = std::move(outcome.error);
      return response;
  }
  return std::nullopt;
}

} // namespace

HandlerOutcome run_method(LspServer& server, std::string_view method, HandlerArgs args) {
  const MethodRoute* route = find_route(method);
  if (!route || !route->handler) return HandlerOutcome::fail(method_not_found(method));
  const std::optional<JsonRpcId> id = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  RequestContext ctx(server, args.id_value, request_cancel_token(server, id));
  return run_guarded(ctx, *route, std::move(args));
}

std::optional<JsonRpcResponse> LspServer::handle_request(JsonRpcRequest request) {
  const std::string method = std::move(request.method);
  // 1. Cancel notification.
  if (method == "$/cancelRequest") {
    handle_cancel_notification(*this, request.params);
    return std::nullopt;
  }
  const std::optional<JsonRpcId> id = request.id;
  const JsonBox id_json = id ? protocol::id_value(*id) : JsonBox();
  const nlohmann::json* id_value = id_json.get();
  // 2. Already cancelled.
  if (id && cancellation.contains(*id)) return cancelled_response_with_method(id_value, method);
  // 3. Cancellation state for the cancellation-aware requests.
  if (id && is_cancellation_aware(method)) {
    cancellation.register_token(VandrelCancellationToken(*id, method));
    cancellation.register_cleanup(*id, ProviderCleanupContext{method, Clock::now(), request.params, {}});
    if (cancellation.is_cancelled(*id)) {
      auto token = cancellation.get_token(*id);
      if (!token) return cancelled_response_with_method(id_value, method);
      auto context = cancellation.cancel_request(*id);
      cancellation.remove_request(*id);
      return enhanced_cancelled_response(*token, context);
    }
  }
  HandlerOutcome outcome;
  try {
    // 4. Lifecycle gate: a client that skipped `initialized` is initialised now.
    if (initialize_received.load() && !initialized.load() && method != "exit" && method != "shutdown" &&
        method != "initialize" && method != "initialized") {
      spdlog::warn("[vandrel::runtime::dispatch::lifecycle] Client skipped initialized notification; "
                   "auto-initializing for compatibility method={}",
                   method);
      complete_initialization(*this);
    }
    // 5, 6. Route.
    auto start = Clock::now();
    HandlerArgs args{std::move(request.params), id_value};
    bool wrapped = false;
    if (method == "initialized") {
      if (!initialize_received.load()) outcome = HandlerOutcome::fail({error_code::ServerNotInitialized, "Server not initialized", {}});
      else if (initialized.load())
        outcome = HandlerOutcome::fail({error_code::InvalidRequest, "initialized notification may only be sent once", {}});
      else complete_initialization(*this);
    } else if (method == "initialize") {
      outcome = handle_initialize(*this, std::move(args));
    } else if (!initialize_received.load() && method != "exit" && method != "shutdown") {
      outcome = HandlerOutcome::fail({error_code::ServerNotInitialized, "Server not initialized", {}});
    } else if (const MethodRoute* route = dispatched_route(*this, method)) {
      RequestContext ctx(*this, id_value, request_cancel_token(*this, id));
      if (route->kind == RouteKind::Wrapped) {
        wrapped = true;
        auto routed = route_cancellable(ctx, *route, std::move(args), method);
        if (routed.finished) {
          if (id) cancellation.remove_request(*id); // answered: leave nothing behind
          return routed.finished;
        }
        outcome = std::move(routed.outcome);
      } else {
        outcome = run_route(ctx, *route, std::move(args));
      }
      // A method with no provider behind it (none built, or switched off)
      // answered nothing a receipt could describe.
      if (route->handler && (!route->gate || feature_enabled(route->gate))) record_live_trace(*this, method, outcome);
    } else {
      spdlog::debug("[vandrel::runtime::dispatch::routing] Method not implemented method={}", method);
      outcome = HandlerOutcome::fail(method_not_found(method));
    }
    // 7. Records (the wrapper records its own).
    if (!wrapped) record_lsp_request_latency(method, start);
  } catch (const std::exception& e) {
    spdlog::error("[vandrel::runtime::dispatch::routing] handler failed method={} error=\"{}\"", method, e.what());
    outcome = HandlerOutcome::fail(internal_error(std::string("Internal error: ") + e.what()));
  }
  // 8. Late cancellation: a request whose token was set while it ran.
  if (id) {
    auto token = cancellation.get_token(*id);
    if (token && token->is_cancelled()) {
      auto context = cancellation.cancel_request(*id);
      cancellation.remove_request(*id);
      return enhanced_cancelled_response(*token, context);
    }
    cancellation.remove_request(*id);
  }
  // 9. Response.
  return build_response(method, std::move(outcome), id);
}

} // namespace vandrel::lsp
