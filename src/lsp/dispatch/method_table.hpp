// The method table: every method name the server serves, with its route
// (direct, through the cancellable wrapper, or inline), the feature switch
// that gates it and its handler. A null handler means the feature's subsystem
// is not built: the route answers like a switched-off feature. Immutable.
#pragma once

#include <string_view>

#include "lsp/dispatch/handler.hpp"
#include "lsp/server/runtime_tuning.hpp"

namespace vandrel::lsp {

enum class RouteKind { Direct, Wrapped, Inline };

struct MethodRoute {
  std::string_view method;
  RouteKind kind = RouteKind::Direct;
  FeatureFlag feature = nullptr; // null: not gated by a feature switch
  Handler handler = nullptr;     // null: not built yet
  // Definition and references: the secondary handler answers first and the
  // primary only when it fails (the other way round with LSP_TEST_FALLBACKS).
  Handler secondary = nullptr;
};

// Runs a primary/secondary pair in the order above.
HandlerOutcome run_with_fallback(LspServer& server, Handler primary, Handler secondary, HandlerArgs args);

// Exact, case-sensitive lookup of a whole method name.
const MethodRoute* find_route(std::string_view method);

// Number of entries (the table holds 78 methods).
std::size_t method_table_size();

// The twelve methods that register cancellation state in the router.
bool is_cancellation_aware(std::string_view method);

} // namespace vandrel::lsp
