// Lifecycle message params and request-id handling.
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

namespace vandrel::lsp::lifecycle {
namespace {

using nlohmann::json;

// The Perl extensions, and the folders where scripts without one live
// (`bin/myapp`): the server reads the first line of what changes there.
constexpr const char* kGlobs[] = {"**/*.pl",  "**/*.pm",     "**/*.t",      "**/*.psgi",
                                  "**/bin/*", "**/script/*", "**/scripts/*"};

// These tests are ASCII-only and independent of the locale. They also accept negative char values,
// which the standard <cctype> functions do not allow.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

// The counter holds the id to hand out next: a stored 5 is returned and 6 takes its place. At
// 2147483647 that value is returned and 1 is stored, which avoids signed overflow.
std::int32_t next_request_id(std::atomic<std::int32_t>& counter) {
  std::int32_t v = counter.load();
  for (;;) {
    const std::int32_t next = v == std::numeric_limits<std::int32_t>::max() ? 1 : v + 1;
    // On failure the exchange reloads `v` with the current value, so `next` has to be computed
    // again on each round. Only the thread whose exchange succeeds takes that value.
    if (counter.compare_exchange_weak(v, next)) break;
  }
  // A counter that holds zero or a negative number yields 1, which keeps the result in the range
  // client_response_id accepts.
  return v >= 2 ? v : 1;
}

// Checks the scheme, the character set and the percent escapes, but not the structure after the
// colon, so "a:" passes. Spaces and non-ASCII bytes are refused and must arrive percent-encoded.
bool is_rfc3986_uri(std::string_view t) {
  if (t.empty() || !is_alpha(t.front())) return false;
  std::size_t i = 1;
  while (i < t.size() && (is_alpha(t[i]) || is_digit(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.')) ++i;
  // The scheme must end at a colon: "lib/Foo" stops at the slash and fails, and "file" runs out of
  // text and fails.
  if (i >= t.size() || t[i] != ':') return false;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  for (++i; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '%') {
      // The length test comes first so that both digits exist before they are read. In "a:%2" the
      // percent sign is at 2 and the size is 4, so it fails; "a:%20" has size 5 and passes.
      if (i + 2 >= t.size() || !is_hex(t[i + 1]) || !is_hex(t[i + 2])) return false;
      i += 2;
    } else if (!is_alpha(c) && !is_digit(c) && kAllowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Each folder with a valid URI adds one watcher per entry of kGlobs, so two valid folders give 14.
// An invalid URI drops only its own folder.
static json watched_files_registration_params_value(const std::vector<std::string>& folder_uris, bool relative_pattern_support) {
  json watchers = json::array();
  if (relative_pattern_support) {
    for (const auto& uri : folder_uris) {
      if (!is_rfc3986_uri(uri)) {
        spdlog::debug("Skipping invalid workspace URI for file watcher RelativePattern uri={}", uri);
        continue;
      }
      for (const char* glob : kGlobs) {
        watchers.push_back({{"globPattern", {{"baseUri", uri}, {"pattern", glob}}}, {"kind", 7}});
      }
    }
    if (watchers.empty()) {
      spdlog::debug("Falling back to string file watcher globs; no valid workspace URI for RelativePattern");
    }
  }
  // Reached without relative-pattern support, with no folders, or when each URI was refused. One
  // valid folder is enough to prevent it, so the two pattern forms are never mixed.
  if (watchers.empty()) {
    for (const char* glob : kGlobs) watchers.push_back({{"globPattern", glob}, {"kind", 7}});
  }
  // json::array is spelled out because a bare brace list of string-led pairs would turn into an
  // object, and the protocol expects an array of registrations.
  return {{"registrations", json::array({{{"id", "perl-didChangeWatchedFiles"},
                                          {"method", "workspace/didChangeWatchedFiles"},
                                          {"registerOptions", {{"watchers", watchers}}}}})}};
}

static json inline_completion_registration_params_value() {
  return {{"registrations",
           json::array({{{"id", "perl-inlineCompletion"},
                         {"method", "textDocument/inlineCompletion"},
                         {"registerOptions",
                          {{"documentSelector", json::array({{{"language", "perl"}}, {{"language", "perl5"}}})}}}}})}};
}

// The create, begin, report and end messages carry the same token, which is how the editor ties
// them to one progress display. Creation has to come before the begin message.
static json progress_create_params_value() { return {{"token", kProgressToken}}; }

static json progress_begin_params_value() {
  return {{"token", kProgressToken},
          {"value", {{"kind", "begin"}, {"title", "Indexing workspace"}, {"cancellable", false}, {"percentage", 0}}}};
}

static json progress_report_params_value(std::size_t indexed, std::size_t collected) {
  // Multiplying before dividing keeps the integer result useful: 2 of 3 gives 200 / 3 = 66. With
  // nothing collected the division is skipped, and 200 of 200 is held at 99, leaving completion to
  // the end message.
  const std::size_t pct = collected == 0 ? 0 : std::min<std::size_t>(indexed * 100 / collected, 99);
  return {{"token", kProgressToken},
          {"value",
           {{"kind", "report"},
            {"message", "Indexed " + std::to_string(indexed) + " of " + std::to_string(collected) + " files"},
            {"percentage", pct}}}};
}

static json progress_end_params_value(std::string_view message) {
  return {{"token", kProgressToken}, {"value", {{"kind", "end"}, {"message", message}}}};
}

static json index_ready_params_value(bool ready) { return {{"ready", ready}}; }

json show_message_params(int type, std::string_view message) { return {{"type", type}, {"message", message}}; }

static json log_message_params_value(std::string_view message) { return {{"type", 3}, {"message", message}}; }

// The range is empty and sits at the start of the file, since no text could be read to point at.
static json unreadable_file_diagnostics_params_value(std::string_view uri, std::string_view path) {
  const json zero = {{"line", 0}, {"character", 0}};
  return {{"uri", uri},
          {"diagnostics",
           json::array({{{"range", {{"start", zero}, {"end", zero}}},
                         {"severity", 1},
                         {"source", "vandrel"},
                         {"message", "File cannot be read: permission denied (" + std::string(path) + ")"}}})}};
}

// Publishing replaces the earlier list for that URI, so an explicit empty array removes what was
// shown before.
static json cleared_diagnostics_params_value(std::string_view uri) { return {{"uri", uri}, {"diagnostics", json::array()}}; }

// These functions only box the finished values. A change to the content of a message belongs in
// the matching `_value` builder.
JsonBox watched_files_registration_params(const std::vector<std::string>& folder_uris, bool relative_pattern_support) { return JsonBox(watched_files_registration_params_value(folder_uris, relative_pattern_support)); }
JsonBox inline_completion_registration_params() { return JsonBox(inline_completion_registration_params_value()); }
JsonBox progress_create_params() { return JsonBox(progress_create_params_value()); }
JsonBox progress_begin_params() { return JsonBox(progress_begin_params_value()); }
JsonBox progress_report_params(std::size_t indexed, std::size_t collected) { return JsonBox(progress_report_params_value(indexed, collected)); }
JsonBox progress_end_params(std::string_view message) { return JsonBox(progress_end_params_value(message)); }
JsonBox index_ready_params(bool ready) { return JsonBox(index_ready_params_value(ready)); }
JsonBox log_message_params(std::string_view message) { return JsonBox(log_message_params_value(message)); }
JsonBox unreadable_file_diagnostics_params(std::string_view uri, std::string_view path) { return JsonBox(unreadable_file_diagnostics_params_value(uri, path)); }
JsonBox cleared_diagnostics_params(std::string_view uri) { return JsonBox(cleared_diagnostics_params_value(uri)); }
JsonBox show_message(int type, std::string_view message) { return JsonBox(show_message_params(type, message)); }

std::optional<std::int32_t> client_response_id(const json& response) {
  if (!response.is_object()) return std::nullopt;
  const auto it = response.find("id");
  if (it == response.end()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // Unsigned values are tested first because is_number_integer() is true for them as well, and a
  // very large one would not fit the signed read below.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v >= 1 && v <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(v);
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= 1 && v <= kMax) return static_cast<std::int32_t>(v);
    return std::nullopt;
  }
  // Floating-point numbers, null, booleans and containers all end here without an id.
  if (!it->is_string()) return std::nullopt;
  std::string_view s = it->get_ref<const std::string&>();
  bool negative = false;
  // At most one sign is removed, so "+-5" fails later on the minus, which is not a digit.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps the sum far from 64-bit overflow however long the string is.
    // Leading zeros are harmless: "007" gives 7.
    if (v > static_cast<std::int64_t>(kMax) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  // The sign is applied before this check, so "-5" and "-0" are refused while "+5" gives 5.
  if (v < 1 || v > kMax) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

server::ViewRefreshSupport refresh_support(const ClientCapabilities& c) {
  // Designated initializers must follow the order in which ViewRefreshSupport declares its
  // members, so a reordering there has to be repeated here.
  return {.folding_range = c.folding_range_refresh_support,
          .inlay_hint = c.inlay_hint_refresh_support,
          .inline_value = c.inline_value_refresh_support,
          .code_lens = c.code_lens_refresh_support,
          .semantic_tokens = c.semantic_tokens_refresh_support,
          .diagnostic = c.diagnostic_refresh_support};
}

} // namespace vandrel::lsp::lifecycle
