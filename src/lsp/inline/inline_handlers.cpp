#include "lsp/inline/inline_handlers.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "config/store/config_store.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/session.hpp"
#include "server/core.hpp"
#include "server/features/inline_completion.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;
namespace ir = ide::inline_rules;

constexpr std::string_view kStreamLog = "[vandrel::runtime::language::streaming] ";

json position_json(std::uint32_t line, std::uint32_t character) {
  return json{{"character", character}, {"line", line}};
}

json item_json(const ir::InlineCompletionItem& item) {
  json out = json::object();
  out["insertText"] = item.insert_text;
  if (item.filter_text) out["filterText"] = *item.filter_text;
  if (item.range)
    out["range"] = json{{"start", position_json(item.range->start_line, item.range->start_character)},
                        {"end", position_json(item.range->end_line, item.range->end_character)}};
  if (item.command) {
    json command{{"title", item.command->title}, {"command", item.command->command}};
    if (item.command->arguments) {
      json args = json::array();
      for (const auto& a : *item.command->arguments) args.push_back(json::parse(a, nullptr, false));
      command["arguments"] = std::move(args);
    }
    out["command"] = std::move(command);
  }
  return out;
}

json items_json(const std::vector<ir::InlineCompletionItem>& items) {
  json list = json::array();
  for (const auto& item : items) list.push_back(item_json(item));
  return json{{"items", std::move(list)}};
}

std::optional<ir::InlineRange> read_position_pair(const json* start, const json* end) {
  const auto read = [](const json* p) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    if (!p) return std::nullopt;
    if (p->is_array()) {
      if (p->size() != 2) return std::nullopt;
      auto l = protocol::read_u32(&(*p)[0]);
      auto c = protocol::read_u32(&(*p)[1]);
      if (!l || !c) return std::nullopt;
      return std::make_pair(*l, *c);
    }
    auto l = protocol::read_u32(protocol::member(p, "line"));
    auto c = protocol::read_u32(protocol::member(p, "character"));
    if (!l || !c) return std::nullopt;
    return std::make_pair(*l, *c);
  };
  const auto s = read(start);
  const auto e = read(end);
  if (!s || !e) return std::nullopt;
  return ir::InlineRange{s->first, s->second, e->first, e->second};
}

// A protocol range: {"start", "end"} or [start, end], each position an
// object {"line", "character"} or [line, character].
std::optional<ir::InlineRange> read_range(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 2) return std::nullopt;
    return read_position_pair(&(*value)[0], &(*value)[1]);
  }
  if (!value->is_object()) return std::nullopt;
  return read_position_pair(protocol::member(value, "start"), protocol::member(value, "end"));
}

HandlerOutcome inline_completion(RequestContext& ctx, const json* params) {
  if (!params) return HandlerOutcome::of(json{{"items", json::array()}});
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto position = req_position(params);
  if (!position) return HandlerOutcome::fail(std::move(position.error()));

  server::InlineCompletionQuery query;
  query.uri = std::move(*uri);
  query.line = position.value().line;
  query.character = position.value().character;
  if (auto kind = protocol::read_u64(protocol::member_at(params, {"context", "triggerKind"}))) {
    if (*kind == 1) query.trigger = ir::InlineTriggerKind::Invoked;
    else if (*kind == 2) query.trigger = ir::InlineTriggerKind::Automatic;
    else return HandlerOutcome::fail(invalid_params("Invalid inlineCompletion.context.triggerKind"));
  }
  if (const json* selected = protocol::member_at(params, {"context", "selectedCompletionInfo"})) {
    auto text = protocol::read_string(protocol::member(selected, "text"));
    if (!selected->is_object() || !text) return HandlerOutcome::fail(invalid_params("Missing selectedCompletionInfo.text"));
    const json* range = protocol::member(selected, "range");
    if (!range) return HandlerOutcome::fail(invalid_params("Missing selectedCompletionInfo.range"));
    auto r = read_range(range);
    if (!r) return HandlerOutcome::fail(invalid_params("Invalid selectedCompletionInfo.range"));
    query.selected = ir::SelectedCompletionInfo{std::move(*text), *r};
  }
  const server::InlineCompletionAnswer answer = ctx.core.inline_complete(query);
  return HandlerOutcome::of(items_json(answer.items));
}

json progress_params(const std::string& token, const StreamSession& session, bool final,
                     const std::optional<std::string>& text) {
  json items = json::array();
  if (text) {
    const json at = position_json(static_cast<std::uint32_t>(session.line), static_cast<std::uint32_t>(session.character));
    items.push_back(json{{"insertText", *text}, {"range", json{{"start", at}, {"end", at}}}});
  }
  return json{{"token", token},
              {"value", json{{"kind", "perlInlineCompletionStream"},
                             {"sessionId", session.id},
                             {"sequence", 0},
                             {"isFinal", final},
                             {"items", std::move(items)}}}};
}

} // namespace

HandlerOutcome inline_completion_route(RequestContext& ctx, HandlerArgs args) {
  return inline_completion(ctx, args.params ? args.params.get() : nullptr);
}

HandlerOutcome inline_completion_stream_route(RequestContext& ctx, HandlerArgs args) {
  if (!args.params) return HandlerOutcome::fail(invalid_params("missing params"));
  const json* params = args.params.get();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto position = req_position(params);
  if (!position) return HandlerOutcome::fail(std::move(position.error()));
  if (!params->is_object()) return inline_completion(ctx, params);

  const auto token = protocol::read_string(protocol::member(params, "partialResultToken"));
  if (!token) return inline_completion(ctx, params);
  const std::int64_t version = protocol::read_i64(protocol::member_at(params, {"textDocument", "version"})).value_or(0);

  const documents::SharedSnapshot doc = ctx.core.snapshot(*uri);
  if (!doc) return HandlerOutcome::of(json(nullptr));
  const config::AiCompletionConfig settings = ctx.core.config()->ai_completion_config();
  if (!settings.enabled || !settings.streaming.enabled) return inline_completion(ctx, params);

  const std::uint32_t line = position.value().line;
  const std::uint32_t character = position.value().character;
  StreamSessionManager& manager = ctx.session.stream_sessions;
  const StreamSessionKey key{*uri, version, line, character};
  const std::shared_ptr<StreamSession> session = manager.start_session(key);
  // However the request ends, its session leaves the map with it.
  struct Finish {
    StreamSessionManager& manager;
    const StreamSessionKey& key;
    const std::shared_ptr<StreamSession>& session;
    ~Finish() { manager.finish(key, session); }
  } finish{manager, key, session};

  const auto send = [&](bool final, const std::optional<std::string>& text) {
    json p = progress_params(*token, *session, final, text);
    p["value"]["sequence"] = session->take_sequence();
    return ctx.session.outbound.send_notification("$/progress", p);
  };

  bool done_sent = false;
  const server::InlineStreamOutcome outcome =
      ctx.core.inline_stream(doc->text, line, character, settings, [&](const std::string& text, bool done) {
        if (session->cancelled()) return true;
        session->set_latest_text(text);
        if (done) done_sent = true;
        auto sent = send(done, text);
        if (!sent) {
          spdlog::debug("{}streaming inline completion: failed to send progress: {}", kStreamLog, sent.error());
          return true;
        }
        return done;
      });
  if (outcome.kind == server::InlineStreamOutcome::Kind::NoContext) return HandlerOutcome::of(json(nullptr));
  if (outcome.kind == server::InlineStreamOutcome::Kind::NoBackend) {
    if (settings.fallback) return inline_completion(ctx, params);
    if (auto sent = send(true, std::nullopt); !sent)
      spdlog::debug("{}streaming inline completion: failed to send empty final: {}", kStreamLog, sent.error());
    return HandlerOutcome::of(json(nullptr));
  }
  if (!done_sent && !session->cancelled()) {
    std::string text = session->latest_text();
    const std::optional<std::string> item = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    if (auto sent = send(true, item); !sent)
      spdlog::debug("{}streaming inline completion: failed to send final progress: {}", kStreamLog, sent.error());
  }
  if (outcome.error) spdlog::debug("{}streaming inline completion backend error: {}", kStreamLog, *outcome.error);
  return HandlerOutcome::of(json(nullptr));
}

} // namespace vandrel::lsp
