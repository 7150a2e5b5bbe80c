/*
 * Builds a JSON report on why returned diagnostics were shown, using only their code, severity and
 * message text. explained_diagnostic reduces each one to those three values, boundary_of picks a
 * fixed set of explanations for it, and diagnostic_explanation_payload assembles the items and a
 * message for the user. Missing-module findings get an extra section parsed out of the message.
 * Only the first kExplainedDiagnostics are explained, while the counts cover all of them. Since
 * the message wording is the evidence, rewording a diagnostic can change how it is explained.
 */
#include "lsp/protocol/diagnostic_explanation.hpp"

#include "base/text.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;

// Caps both ways of reading paths in reported_inc_paths; further paths are dropped without a sign
// of it in the result.
constexpr std::size_t kReportedPaths = 8;
// Counts characters and not bytes, so a summary of four-byte characters can take 800 bytes.
constexpr std::size_t kSummaryChars = 200;

// One category with its fixed texts, which go into the payload word for word. Categories are told
// apart by address, so each must stay a single object that is passed by reference and not copied.
struct DiagBoundary {
  const char* name;
  const char* reason;
  const char* fired;
  const char* not_suppressed;
};

// Chosen by the code PL701 alone; no message text leads here.
constexpr DiagBoundary kModuleResolution{
    "module_resolution", "Missing-module diagnostic; inspect the reported @INC search context and include-path policy.",
    "The diagnostic provider returned missing-module evidence from the current module-resolution context.",
    "No trusted source-backed module fact suppressed the missing-module diagnostic."};
constexpr DiagBoundary kDynamic{"dynamic_boundary",
                            "Dynamic Perl boundary prevents static confirmation, so the diagnostic stays conservative.",
                            "The diagnostic provider returned a finding at a dynamic Perl boundary.",
                            "Dynamic evidence is labeled and does not suppress conservative diagnostics."};
constexpr DiagBoundary kLowConfidence{"low_confidence",
                                  "Low-confidence evidence is visible and does not silently suppress the diagnostic.",
                                  "The diagnostic provider returned a finding with low-confidence evidence.",
                                  "Low-confidence evidence is visible and does not silently suppress diagnostics."};
constexpr DiagBoundary kAmbiguous{"ambiguous_evidence",
                              "Ambiguous evidence is visible and does not silently suppress the diagnostic.",
                              "The diagnostic provider returned a finding where evidence remained ambiguous.",
                              "Ambiguous evidence is visible and does not silently suppress diagnostics."};
constexpr DiagBoundary kStale{"stale_fact", "Stale facts are not trusted as fresh diagnostic evidence.",
                          "The diagnostic provider returned a finding with stale fact context.",
                          "Stale facts are not trusted to suppress diagnostics."};
constexpr DiagBoundary kGenerated{
    "generated_or_not_source_backed", "Generated or non-source-backed evidence is not treated as an exact static fact.",
    "The diagnostic provider returned a finding involving generated or non-source-backed evidence.",
    "Generated or non-source-backed evidence is not trusted as an exact suppression fact."};
// The fallback when neither the code nor any phrase in the message points to another category.
constexpr DiagBoundary kConservative{
    "conservative_diagnostic", "Diagnostic was returned by the live provider; no stronger trust boundary was inferred.",
    "The diagnostic provider returned the finding for the current request.",
    "No stronger trusted fact was available to suppress the returned diagnostic."};

// The diagnostic's own "code" comes first and "data.code" is the fallback, where only a string
// counts. A numeric code becomes its decimal text, so 701 gives "701", which does not match the
// "PL701" that boundary_of looks for.
std::optional<std::string> diagnostic_code(const json& d) {
  if (d.is_object()) {
    const auto it = d.find("code");
    if (it != d.end()) {
      if (it->is_string()) return it->get<std::string>();
      if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
      if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return std::to_string(v);
      }
    }
    const auto data = d.find("data");
    if (data != d.end() && data->is_object()) {
      const auto code = data->find("code");
      if (code != data->end() && code->is_string()) return code->get<std::string>();
    }
  }
  return std::nullopt;
}

bool de_contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// The first match wins, so the order of the tests is a ranking: a message with both "ambiguous"
// and "stale" is reported as ambiguous, and the code PL701 outranks any wording. The returned
// reference points to a constant that lives as long as the program.
const DiagBoundary& boundary_of(const std::optional<std::string>& code, std::string_view message) {
  if (code && *code == "PL701") return kModuleResolution;
  std::string lower(message);
  // Only ASCII letters are folded, which leaves the bytes of UTF-8 characters intact and does not
  // depend on the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (de_contains(lower, "dynamic boundary") || de_contains(lower, "dynamic-boundary")) return kDynamic;
  if (de_contains(lower, "low-confidence") || de_contains(lower, "low confidence")) return kLowConfidence;
  if (de_contains(lower, "ambiguous")) return kAmbiguous;
  if (de_contains(lower, "stale")) return kStale;
  if (de_contains(lower, "generated") || de_contains(lower, "no-source") || de_contains(lower, "not source-backed"))
    return kGenerated;
  return kConservative;
}

const char* severity_word(const json& d) {
  if (!d.is_object()) return "unknown";
  const auto it = d.find("severity");
  // The type is checked first because get throws on a value that is not a number. A floating-point
  // severity such as 2.0 counts as unknown.
  if (it == d.end() || !(it->is_number_unsigned() || it->is_number_integer())) return "unknown";
  switch (it->get<std::int64_t>()) {
    case 1: return "error";
    case 2: return "warning";
    case 3: return "information";
    case 4: return "hint";
    default: return "unknown";
  }
}

// The first `n` Unicode scalar values of UTF-8 text (a broken sequence
// counts byte by byte, so the cut never splits a valid character).
std::string de_first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes; 0xE2 shifted by
    // 4 is 0xE, so three. A stray continuation byte matches no pattern and counts as one.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text falls back to one byte, which also keeps the check
    // below from reading past the end.
    if (i + len > s.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    i += len;
  }
  return std::string(s.substr(0, i));
}

std::string summary_of(std::string_view message) {
  std::string_view line = message.substr(0, message.find('\n'));
  // The size comparison tells whether a newline was found. Only then is a final '\r' part of a
  // CRLF line end and removed; in a message of a single line it stays.
  if (line.size() != message.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return de_first_chars(line, kSummaryChars);
}

// Reads two layouts. Lines that begin with "- " after trimming are taken first, wherever they
// stand in the message; only if there are none is the comma-separated text after "Searched @INC:"
// used. The result is an empty array when neither is found.
json reported_inc_paths(std::string_view message) {
  json paths = json::array();
  std::size_t start = 0;
  while (start <= message.size() && paths.size() < kReportedPaths) {
    const std::size_t end = message.find('\n', start);
    const std::string_view line = base::trim(message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (line.substr(0, 2) == "- ") paths.push_back(std::string(line.substr(2)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!paths.empty()) return paths;
  const std::size_t at = message.find("Searched @INC:");
  if (at == std::string_view::npos) return paths;
  std::string_view rest = message.substr(at + std::string_view("Searched @INC:").size());
  // The advice after the list has to be cut off, or it would end up in the last path. For example
  // "Searched @INC: lib, /usr/lib. Add more" leaves "lib, /usr/lib" and gives two paths.
  if (const auto cut = rest.find("Suggestion:"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (const auto cut = rest.find(". Add"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  while (paths.size() < kReportedPaths) {
    // Without a further comma, substr takes all that is left and the loop ends after this piece.
    // Empty pieces are skipped, so "a,,b" gives two paths.
    const std::size_t comma = rest.find(',');
    const std::string_view piece = base::trim(rest.substr(0, comma));
    if (!piece.empty()) paths.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return paths;
}

// Recovers the module's details from the message text. "Module 'Foo::Bar' is missing" gives
// Foo::Bar as the requested module and Foo/Bar.pm as the expected path; without the marker or its
// closing quote both stay null.
json module_resolution_of(std::string_view message) {
  json requested = nullptr, expected = nullptr;
  constexpr std::string_view kMarker = "Module '";
  if (const auto at = message.find(kMarker); at != std::string_view::npos) {
    const std::size_t from = at + kMarker.size();
    if (const auto close = message.find('\'', from); close != std::string_view::npos) {
      const std::string name(message.substr(from, close - from));
      const std::string path = base::replace_all(name, "::", "/");
      requested = name;
      expected = path + ".pm";
    }
  }
  json paths = reported_inc_paths(message);
  // Has to be taken before paths is moved into the result below.
  const bool reported = !paths.empty();
  // Each entry is a pair that starts with a string, which is what makes the library build an
  // object and not an array. The flags are plain searches in the message and, unlike those in
  // boundary_of, depend on upper and lower case.
  return {{"requested_module", requested},
          {"expected_relative_path", expected},
          {"reported_inc_paths", std::move(paths)},
          {"effective_include_paths_reported", reported},
          {"workspace_include_paths_labeled", de_contains(message, "workspace includePaths")},
          {"perl5lib_policy", de_contains(message, "PERL5LIB") ? "reported_in_effective_search_context"
                                                            : "not_reported_in_diagnostic_search_context"},
          {"searched_inc_reported", de_contains(message, "Searched @INC")}};
}

} // namespace

// Works for any JSON value: one that is not an object gives no code, the severity "unknown" and an
// empty message.
ExplainedDiagnostic explained_diagnostic(const json& d) {
  ExplainedDiagnostic out;
  out.code = diagnostic_code(d);
  out.severity = severity_word(d);
  if (d.is_object())
    if (const auto it = d.find("message"); it != d.end() && it->is_string()) out.message = it->get<std::string>();
  return out;
}

// n is the total number of diagnostics and may exceed first.size(), so a caller needs to prepare
// only the leading ones and the report still gives the full count.
DiagnosticExplanation diagnostic_explanation_payload(std::string_view method, std::span<const ExplainedDiagnostic> first,
                                                     std::size_t n) {
  json explained = json::array();
  bool dynamic = false, module = false, labelled = false;
  for (std::size_t i = 0; i < first.size() && i < kExplainedDiagnostics; ++i) {
    const ExplainedDiagnostic& d = first[i];
    const std::string_view message = d.message;
    // Must stay a reference: the address comparisons below would all fail on a copy.
    const DiagBoundary& b = boundary_of(d.code, message);
    json item = {{"trust_boundary", b.name},
                 {"severity", d.severity},
                 {"summary", summary_of(message)},
                 {"reason", b.reason},
                 {"why_diagnostic_fired", b.fired},
                 {"why_diagnostic_was_not_suppressed", b.not_suppressed}};
    // Without a code the key is left out, not set to null.
    if (d.code) item["code"] = *d.code;
    if (&b == &kModuleResolution) {
      item["module_resolution"] = module_resolution_of(message);
      module = true;
    }
    if (&b == &kDynamic) dynamic = true;
    // Stale and generated findings do not set this flag, so on their own they lead to the general
    // sentence in the user message.
    if (&b == &kDynamic || &b == &kLowConfidence || &b == &kAmbiguous) labelled = true;
    explained.push_back(std::move(item));
  }
  DiagnosticExplanation out;
  out.dynamic_boundary = dynamic;
  if (n == 0) {
    out.user_message = "Diagnostics returned no findings for this request.";
  } else {
    out.user_message = "Diagnostics returned " + std::to_string(n) + " item(s). ";
    // A single missing-module finding decides the sentence, even when others are dynamic or
    // ambiguous. Only explained diagnostics set these flags, so one beyond the limit has no
    // influence.
    out.user_message += module ? "PL701 includes missing-module @INC lookup context so users can distinguish code "
                                 "issues from include-path setup."
                        : labelled ? "Dynamic, low-confidence, or ambiguous evidence is labeled and kept conservative."
                                   : "This receipt explains the returned diagnostics without changing suppression or "
                                     "severity.";
  }
  // The truncated count is guarded by a comparison because the sizes are unsigned: with fewer
  // diagnostics than the limit, the bare subtraction would wrap to a huge number.
  out.payload = {{"schema_version", "diagnostic_explanation.v1"},
                 {"surface", "diagnostics"},
                 {"decision", "explanation_only"},
                 {"provider_action", std::string(method)},
                 {"fact_source", "provider_runtime"},
                 {"confidence", "low"},
                 {"freshness", "fresh"},
                 {"diagnostic_count", n},
                 {"diagnostic_explanations", std::move(explained)},
                 {"truncated_diagnostic_explanations", n > kExplainedDiagnostics ? n - kExplainedDiagnostics : 0},
                 {"dynamic_boundary_detected", dynamic},
                 {"claim_boundary",
                  "explains returned diagnostics only; no new suppression, severity, or support-tier promotion"}};
  return out;
}

// Converts no more diagnostics than the payload will explain, but passes on the full size so that
// the total and the truncated count stay right.
DiagnosticExplanation diagnostic_explanation_payload_from_diagnostics(std::string_view method,
                                                                      std::span<const json> diagnostics) {
  std::vector<ExplainedDiagnostic> first;
  for (std::size_t i = 0; i < diagnostics.size() && i < kExplainedDiagnostics; ++i)
    first.push_back(explained_diagnostic(diagnostics[i]));
  return diagnostic_explanation_payload(method, first, diagnostics.size());
}

} // namespace vandrel::lsp::protocol
