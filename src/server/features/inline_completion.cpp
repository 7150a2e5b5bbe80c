// Inline completion on the core: the document's text copied from its
// snapshot, the AI back end tried when the settings turn it on, the offline
// rules otherwise or as its fallback, then the editor's selection and the
// trigger narrow the items. No lock is held while the back end or the
// rules run.
#include "server/features/inline_completion.hpp"

#include <algorithm>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "config/settings/normalizers.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/completion/roots/module_roots.hpp"
#include "ide/completion/sources/modules/module_scan.hpp"
#include "ide/inline/backend.hpp"
#include "ide/inline/http_post.hpp"
#include "ide/inline_rules/engine.hpp"
#include "ide/inline_rules/line_scan.hpp"
#include "server/core.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace ir = ide::inline_rules;
namespace ai = ide::inline_completion;

namespace {

// The module name typed after the last `use ` of the cursor line, when it
// reads as one (a capital first letter or a `::`).
std::optional<std::string> typed_module_name(std::string_view prefix) {
  // Cuts the prefix down to the text after its last line break, so that a `use` on an earlier line
  // does not count. With no break the prefix is already a single line.
  const std::size_t cut = prefix.find_last_of("\r\n");
  const std::string_view segment = cut == std::string_view::npos ? prefix : prefix.substr(cut + 1);
  const std::size_t use = segment.rfind("use ");
  if (use == std::string_view::npos) return std::nullopt;
  const std::string_view partial = segment.substr(use + 4);
  // One character that fails `is_module_char` rejects the whole text, as does having nothing after
  // `use `.
  if (partial.empty() || !std::all_of(partial.begin(), partial.end(), ir::is_module_char)) return std::nullopt;
  // `Foo` passes by its capital and `foo::` by its separator, but `foo` alone is turned down,
  // which keeps lower-case names out of the module lookup.
  if (partial.find("::") == std::string_view::npos && !ir::is_ascii_upper(partial.front())) return std::nullopt;
  return std::string(partial);
}

// The class before the last `->` of the cursor line, when only a method
// name (or nothing) follows it.
std::optional<std::string> typed_class_receiver(std::string_view prefix) {
  // For `My::App->ru` the arrow is at 7, `ru` passes as the start of a method name, and the walk
  // back from the arrow yields `My::App`.
  const std::size_t arrow = prefix.rfind("->");
  if (arrow == std::string_view::npos) return std::nullopt;
  const std::string_view after = prefix.substr(arrow + 2);
  if (!std::all_of(after.begin(), after.end(), ir::is_ident_char)) return std::nullopt;
  // Trimming lets white space stand between the class and the arrow.
  const std::string_view before = base::trim_end(prefix.substr(0, arrow), base::unicode_white_space);
  std::size_t i = before.size();
  while (i > 0 && ir::is_module_char(before[i - 1])) --i;
  const std::string_view receiver = before.substr(i);
  // A variable such as `$self` stops here: it has no `::` and does not start with a capital, so it
  // is not taken for a class name.
  if (receiver.empty() || (receiver.find("::") == std::string_view::npos && !ir::is_ascii_upper(receiver.front())))
    return std::nullopt;
  return std::string(receiver);
}

// Rejects the empty string and names that start with a digit. The method list uses it to leave out
// indexed names that are not plain identifiers.
bool is_identifier(std::string_view s) {
  return !s.empty() && (ir::is_ascii_alpha(s.front()) || s.front() == '_') &&
         std::all_of(s.begin(), s.end(), ir::is_ident_char);
}

} // namespace

// Gathers what the offline rules may offer from outside the document. Module names and methods are
// collected independently, each only when the line prefix calls for it, so an empty environment is
// a normal result.
ir::InlineCompletionEnvironment Core::inline_completion_environment(
    const std::string& uri, std::string_view text, std::size_t cursor,
    const ai::PreparedInlineCompletionContext& prepared) const {
  ir::InlineCompletionEnvironment env;
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();

  if (const auto partial = typed_module_name(prepared.line_prefix); partial && cursor <= text.size()) {
    auto roots = module_roots(uri, text, cursor);
    const auto inc = config_->effective_inc_context_for_doc(uri, text, cursor);
    if (inc) {
      // The workspace root itself is the index's to list, not a scan's.
      const std::string root_key = ide::completion::lexical_path_key(inc->workspace_root.string());
      // Both sides are compared as lexical keys. A relative root is joined to the workspace root
      // first, while an absolute one replaces it under `/`, so both spellings can be recognised.
      std::erase_if(roots.roots, [&](const std::filesystem::path& root) {
        return ide::completion::lexical_path_key((inc->workspace_root / root).string()) == root_key;
      });
    }
    std::unordered_set<std::string> seen;
    const auto never = [] { return false; };
    const bool complete = ide::completion::collect_module_names_from_roots_with_cache(
        never, module_scan_cache_.get(), *partial, roots.roots, seen, env.module_names);
    // The system roots come second, and only if they are enabled and the first scan reported
    // itself complete. Both scans share `seen` and append to the same list.
    if (complete && roots.system_roots_enabled)
      ide::completion::collect_module_names_from_roots_with_cache(never, module_scan_cache_.get(), *partial,
                                                                  roots.system_roots, seen, env.module_names);
    if (coordinator) {
      for (const auto& symbol : coordinator->index().search_source_symbols(*partial)) {
        if (symbol.kind < 3 || symbol.kind > 5) continue;
        // Without an include context there is nothing to judge reachability by, so the symbol is
        // kept.
        if (inc && !inc->symbol_uri_reachable(symbol.uri)) continue;
        // The qualified name wins. Failing that, container `Foo` and name `Bar` give `Foo::Bar`,
        // and a symbol without a container keeps its bare name.
        std::string name = symbol.qualified_name ? *symbol.qualified_name
                           : symbol.container_name ? *symbol.container_name + "::" + symbol.name
                                                   : symbol.name;
        // The index's matches are checked again, since a name has to begin with exactly what was
        // typed, and `seen` drops the ones already listed.
        if (!name.starts_with(*partial) || seen.contains(name)) continue;
        // This copy into `seen` must come before the move on the next line, which leaves `name`
        // without a dependable value.
        seen.insert(name);
        env.module_names.push_back(std::move(name));
      }
    }
    // `std::unique` removes only neighbouring equals, so the sort has to come first. It also makes
    // the order independent of which source found a name.
    std::sort(env.module_names.begin(), env.module_names.end());
    env.module_names.erase(std::unique(env.module_names.begin(), env.module_names.end()), env.module_names.end());
  }

  if (const auto receiver = typed_class_receiver(prepared.line_prefix); receiver && coordinator) {
    for (const auto& member : coordinator->index().get_package_members(*receiver)) {
      if ((member.kind != 6 && member.kind != 7) || !is_identifier(member.name)) continue;
      // Membership is confirmed by either field. For receiver `My::App` and member `run`, a
      // container of `My::App` or a qualified name of `My::App::run` will do.
      const bool contained = member.container_name == *receiver ||
                             member.qualified_name == *receiver + "::" + member.name;
      if (contained) env.indexed_methods.push_back({*receiver, member.name});
    }
    // Sorted by package, then method, so that equal pairs become neighbours for the `unique`
    // below.
    std::sort(env.indexed_methods.begin(), env.indexed_methods.end(),
              [](const auto& a, const auto& b) { return std::tie(a.package, a.method) < std::tie(b.package, b.method); });
    env.indexed_methods.erase(std::unique(env.indexed_methods.begin(), env.indexed_methods.end()),
                              env.indexed_methods.end());
  }
  return env;
}

// An answer with `open` false means the document is not open, and one with `open` true and no
// items means there was nothing to offer. Back-end errors are logged and do not reach the caller.
InlineCompletionAnswer Core::inline_complete(const InlineCompletionQuery& query) {
  InlineCompletionAnswer out;
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return out;
  out.open = true;
  // This is a view into the snapshot, so `doc` has to be held until the method returns.
  const std::string_view text = doc->text;
  const config::AiCompletionConfig settings = config_->ai_completion_config();
  // Both sources go through this same filter, selection first and trigger policy second.
  const auto narrow = [&](std::vector<ir::InlineCompletionItem> items) {
    items = ir::constrain_to_selected_info(std::move(items), query.selected, query.line, query.character);
    return ir::apply_trigger_policy(std::move(items), query.trigger);
  };

  ir::CursorSpan span;
  const auto prepared = ir::prepare_context(text, query.line, query.character, &span);
  if (settings.enabled && prepared) {
    std::vector<ir::InlineCompletionItem> items;
    bool failed = false;
    // With no back end `items` stays empty and `failed` stays false, which takes the same branch
    // below as an empty reply.
    if (const auto backend = ai_backend()) {
      const ai::BackendRequest request{*prepared, settings.timeout_ms, settings.max_output_tokens};
      auto result = backend->complete(request);
      if (!result) {
        spdlog::debug("[vandrel::runtime::language::misc] AI inline completion failed: {}", result.error().display());
        failed = true;
      } else {
        // The items carry nothing but text at this point; `apply_replacement_ranges` is run on
        // them before they are narrowed.
        for (auto& t : result.value()) items.push_back({std::move(t), std::nullopt, std::nullopt, std::nullopt});
      }
    }
    if (!failed && !items.empty()) {
      items = narrow(ir::apply_replacement_ranges(std::move(items), prepared->line_prefix, query.line,
                                                  query.character));
      // If narrowing removed every item, the offline rules still get their turn when fallback is
      // on. With fallback off the empty list is the answer.
      if (!items.empty() || !settings.fallback) {
        out.items = std::move(items);
        return out;
      }
    } else if (!settings.fallback) {
      return out;
    }
  }
  // Without a prepared context neither source can run, and the answer stays open and empty.
  if (!prepared) return out;
  // Turns the line and character of the query into an offset in the text, which the root and
  // include lookups need.
  const std::size_t cursor = doc->line_starts.position_to_offset_rope(doc->rope, query.line, query.character);
  const auto env = inline_completion_environment(query.uri, text, cursor, *prepared);
  out.items = narrow(ir::get_inline_completions(text, query.line, query.character, *prepared, span, env));
  return out;
}

// `Offline` tells the caller that this stream gave no answer. It can come back before the channel
// is opened or after it, so it does not show that the channel is untouched.
InlineStreamEnd Core::inline_stream(const InlineStreamQuery& query, InlineStreamChannel& channel) const {
  constexpr std::string_view kStreamLog = "[vandrel::runtime::language::streaming] streaming inline completion";
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return InlineStreamEnd::NotOpen;
  const config::AiCompletionConfig settings = config_->ai_completion_config();
  if (!settings.enabled || !settings.streaming.enabled) return InlineStreamEnd::Offline;
  channel.open();
  const auto prepared = ir::prepare_context(doc->text, query.line, query.character);
  if (!prepared) return InlineStreamEnd::Answered;
  const auto backend = ai_backend();
  // A missing back end is left to the caller when fallback is on. Otherwise an empty final message
  // closes the stream.
  if (!backend) {
    if (settings.fallback) return InlineStreamEnd::Offline;
    if (auto failed = channel.send(std::nullopt, true))
      spdlog::debug("{}: failed to send empty final: {}", kStreamLog, *failed);
    return InlineStreamEnd::Answered;
  }
  std::string latest;
  bool done_sent = false;
  const ai::BackendRequest request{*prepared, settings.timeout_ms, settings.max_output_tokens};
  // The callback answers true once the channel is cancelled, a send has failed or the last chunk
  // has gone out, and false for the chunks in between.
  const auto result = backend->stream(request, [&](ai::BackendChunk chunk) {
    if (channel.cancelled()) return true;
    // Each chunk replaces the one before it and is not appended, so the closing message below
    // carries the text of the last chunk alone.
    latest = chunk.text;
    // Set before the send, so a final message that fails to go out is not tried a second time
    // below.
    if (chunk.done) done_sent = true;
    if (auto failed = channel.send(chunk.text, chunk.done)) {
      spdlog::debug("{}: failed to send progress: {}", kStreamLog, *failed);
      return true;
    }
    return chunk.done;
  });
  // Closes a stream that ended without a final chunk, for example after a back-end error. The last
  // text is repeated as final, or no item is sent if no text came. A cancelled channel gets
  // nothing more.
  if (!done_sent && !channel.cancelled()) {
    const auto item = latest.empty() ? std::nullopt : std::optional<std::string>(std::move(latest));
    if (auto failed = channel.send(item, true))
      spdlog::debug("{}: failed to send final progress: {}", kStreamLog, *failed);
  }
  // An error here is only logged: the final message has been dealt with above, and the call still
  // counts as answered.
  if (!result) spdlog::debug("{} backend error: {}", kStreamLog, result.error().display());
  return InlineStreamEnd::Answered;
}

// An empty `api_key_env` stands for the default variable, and naming that default outright behaves
// the same, including the search through the other two names.
std::optional<std::string> find_ai_api_key(const config::Environment& env, std::string_view api_key_env) {
  const std::string_view named = api_key_env.empty() ? kDefaultAiApiKeyEnv : api_key_env;
  if (auto value = env.set_value(named)) return std::string(*value);
  // Another vendor's key goes only where the user named no variable of
  // their own: one who did and left it unset sends nothing.
  if (named != kDefaultAiApiKeyEnv) return std::nullopt;
  // Tried in this order, so `GEMINI_API_KEY` wins when both are set.
  for (std::string_view name : {std::string_view("GEMINI_API_KEY"), std::string_view("GOOGLE_API_KEY")})
    if (auto value = env.set_value(name)) return std::string(*value);
  return std::nullopt;
}

ai::OpenAiProviderSettings ai_provider_settings(const config::AiCompletionConfig& settings, std::string api_key) {
  ai::OpenAiProviderSettings s;
  s.endpoint = settings.endpoint;
  s.model = settings.model;
  s.api_key = std::move(api_key);
  // When the normalizer returns no value for the configured header name, `Authorization` is used.
  s.api_key_header = config::normalize_ai_api_key_header(settings.api_key_header).value_or("Authorization");
  s.api_key_prefix = settings.api_key_prefix;
  s.max_inflight = settings.max_inflight;
  s.rate_limit_rps = settings.rate_limit_rps;
  return s;
}

// Rebuilt from a copy of the settings at `initialize` and after pushed
// settings; the slot is locked only to swap or copy the reference, so a
// rebuild never waits for an exchange and a reader never sees a half-built
// provider.
void Core::rebuild_ai_backend(const config::Environment& env) {
  const config::AiCompletionConfig settings = config_->ai_completion_config();
  // Stays null when completion is disabled or no key is found. The null is still handed to
  // `set_ai_backend`, so switching the feature off also replaces an earlier provider.
  std::shared_ptr<ai::InlineCompletionBackend> built;
  if (settings.enabled) {
    // A failure of the HTTP library is only warned about, and the provider is still built if there
    // is a key.
    if (auto missing = ai::http_library_failure()) spdlog::warn("[vandrel::runtime] {}", *missing);
    if (auto key = find_ai_api_key(env, settings.api_key_env)) {
      built = std::make_shared<ai::OpenAiProvider>(ai_provider_settings(settings, std::move(*key)));
    } else {
      // Logs the variable name from the settings, which is empty when the default was used.
      spdlog::warn("[vandrel::runtime] AI completion enabled but API key env var is empty or unset env_var={}",
                   settings.api_key_env);
    }
  }
  // Every rebuild makes a fresh provider, so its rate limiter starts full.
  set_ai_backend(built);
  if (built)
    spdlog::info("[vandrel::runtime] AI inline completion backend configured endpoint={} model={}", settings.endpoint,
                 settings.model);
}

} // namespace vandrel::server
