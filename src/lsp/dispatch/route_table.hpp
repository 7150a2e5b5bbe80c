// The route table: one row for every method name the server knows, in either
// direction, stating all there is to know about it (lane, read priority,
// de-duplication, cancellation, wrapper, feature, catalogue entries, handler,
// test-only). The message classes, the cancellation-aware set, the features
// that are served, the advertised capabilities and the feature catalogue are
// all read from here, so a feature is advertised exactly when it has a handler.
// Immutable; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lsp/dispatch/handler.hpp"
#include "lsp/server/runtime_tuning.hpp"

namespace vandrel::config { class ConfigStore; }

namespace vandrel::lsp {

// Where the serving loop puts a message: handled at once, applied in order
// with the other mutations, or run concurrently with the other reads.
enum class Lane : std::uint8_t { Immediate, Mutation, Read };

// The runners a read that may wait on a child goes to: the commands the user
// runs (files, tests, the critic command), or the tools the editor asks for
// by itself (perltidy, perlcritic for a pull, perldoc). Apart, so a test run
// that takes its whole deadline never delays formatting on save.
enum class ChildQueue : std::uint8_t { Commands, Tools };

// What tells whether a read may wait on a child: its params and the settings
// in force when it arrives (null in tests that have none).
struct ChildLaneInput {
  const nlohmann::json* params = nullptr;
  config::ConfigStore* config = nullptr;
};

enum class RouteKind : std::uint8_t {
  Direct,  // the handler runs on the params
  Wrapped, // through the cancellable wrapper
  Inline,  // the router does the work itself
  Router,  // matched by name before the table (initialize, initialized, $/cancelRequest)
  Sent,    // a method the server sends; a client sending it meets an unknown method
};

struct MethodRoute {
  std::string_view method;
  Lane lane = Lane::Read;
  // Reads only: 0 is served first, 3 last.
  std::uint8_t priority = 3;
  // A position-based read: keyed by method, document URI and position, so a
  // newer identical read supersedes an older one.
  bool dedup = false;
  // Registers cancellation state in the router before it runs.
  bool cancellation_aware = false;
  RouteKind kind = RouteKind::Direct;
  // The feature id that gates and advertises the method ("lsp.hover"); the
  // client's `disabledFeatures` names it. Empty: always on.
  std::string_view feature;
  // Further catalogue ids the method serves, separated by spaces.
  std::string_view catalogue;
  Handler handler = nullptr; // null: not built yet, answered as switched off
  // Definition and references: the text-only entry, run first (and the main
  // handler only when it fails) only with LSP_TEST_FALLBACKS set; otherwise
  // the main handler answers alone.
  Handler secondary = nullptr;
  // Served only in the end-to-end runtime mode.
  bool test_only = false;
  // A cancellable request whose handler answers its own cancellation: a
  // request cancelled before it runs is answered -32800 "Request cancelled -
  // <provider> provider", and its token is forgotten when the handler
  // returns (a cancel that came while it ran is the handler's to answer).
  std::string_view cancel_provider = {};
  // The server's switch for `feature`; null when the feature has none.
  FeatureFlag gate = nullptr;
  // Reads only: whether this request (by its params and the settings) may
  // wait on a child process; such a request runs on the runners of
  // `child_queue` and never holds one of the slots that serve hover,
  // definition and the other reads. Null: never.
  bool (*starts_child)(const ChildLaneInput& input) = nullptr;
  ChildQueue child_queue = ChildQueue::Commands;

  // What the server serves: a handler, or handled by the router, or sent by
  // the server; never a test route.
  bool served() const {
    return !test_only && (handler != nullptr || kind == RouteKind::Router || kind == RouteKind::Sent);
  }
};

// Every row, each method once.
std::span<const MethodRoute> route_table();

// Exact, case-sensitive lookup of a whole method name, any kind of row.
const MethodRoute* find_route(std::string_view method);

// Number of rows the router dispatches (direct, wrapped and inline).
std::size_t method_table_size();

// Whether the router registers cancellation state for the method.
bool is_cancellation_aware(std::string_view method);

// Whether a route with a handler serves the feature or catalogue id.
bool feature_served(std::string_view id);
// Every id served, in byte order, without repeats.
std::vector<std::string_view> served_feature_ids();

// Runs a primary/secondary pair in the order above.
HandlerOutcome run_with_fallback(RequestContext& ctx, Handler primary, Handler secondary, HandlerArgs args);

} // namespace vandrel::lsp
