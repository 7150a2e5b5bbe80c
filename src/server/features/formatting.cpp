// Formatting an open document, a range of it or several ranges: the
// formatter built from the settings (perltidy's options written for its
// installed release), the document's snapshot formatted with no lock held,
// and what the user is told when the native engine refuses a text or
// perltidy fails (once per open document; later only in the log).
#include "server/features/formatting.hpp"

#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/format/code_formatter.hpp"
#include "server/caches/formatting_notices.hpp"
#include "server/core.hpp"
#include "tools/child_lane.hpp"

namespace vandrel::server {

using ide::format::CodeFormatter;
using ide::format::FormatDiagnostic;
using ide::format::FormatTextEdit;
using ide::format::PerlTidyConfig;

#define FORMATTING_TARGET "[vandrel::runtime::language::formatting] "

std::uint32_t clamp_formatting_number(std::string_view name, std::int64_t value, std::uint32_t lo, std::uint32_t hi) {
  if (value >= static_cast<std::int64_t>(lo) && value <= static_cast<std::int64_t>(hi))
    return static_cast<std::uint32_t>(value);
  const std::uint32_t bound = value < static_cast<std::int64_t>(lo) ? lo : hi;
  spdlog::info(FORMATTING_TARGET "{} {} is out of range {}-{}; using {}", name, value, lo, hi, bound);
  return bound;
}

PerlTidyConfig perltidy_config_of(const config::ServerConfig& c, std::optional<std::string> discovered_profile) {
  PerlTidyConfig p;
  if (c.formatting_profile && !base::trim(*c.formatting_profile, base::unicode_white_space).empty())
    p.profile = c.formatting_profile;
  else
    p.profile = std::move(discovered_profile);
  // Settings reach perltidy's command line and the native style: a sane
  // range, whatever the settings say.
  const auto clamp = [](std::string_view name, const std::optional<std::uint32_t>& v, std::uint32_t hi) {
    return v ? std::optional<std::uint32_t>(clamp_formatting_number(name, *v, 0, hi)) : std::nullopt;
  };
  p.maximum_line_length = clamp("maximumLineLength", c.formatting_maximum_line_length, kMaxLineLength);
  p.indent_columns = clamp("indentColumns", c.formatting_indent_columns, kMaxIndentColumns);
  p.block_comment_indentation =
      clamp("blockCommentIndentation", c.formatting_block_comment_indentation, kMaxIndentColumns);
  p.timeout_secs = c.formatting_timeout_secs;
  p.tabs = c.formatting_tabs;
  p.opening_brace_on_new_line = c.formatting_opening_brace_on_new_line;
  p.cuddled_else = c.formatting_cuddled_else;
  p.space_after_keyword = c.formatting_space_after_keyword;
  p.add_trailing_commas = c.formatting_add_trailing_commas;
  p.vertical_alignment = c.formatting_vertical_alignment;
  p.extra_args = c.formatting_extra_args;
  return p;
}

namespace {

using Edits = std::vector<FormatTextEdit>;
using FormatAnswer = FeatureResult<Edits>;

// The last segment of a URI's path, as the editor shows the file.
std::string file_name(std::string_view uri) {
  const std::size_t slash = uri.find_last_of('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string line_text(const std::optional<ide::format::TextRange>& range) {
  return range ? " on line " + std::to_string(range->start_line + 1) : std::string();
}

// What the user is told a refusal was about.
std::string refusal_reason(const FormatDiagnostic& refusal) {
  if (!refusal.construct.empty()) {
    const std::string& c = refusal.construct;
    return "it does not yet reformat code holding " + std::string(c == "POD" ? "" : "a ") + c + " (the first is" +
           line_text(refusal.range) + ")";
  }
  if (refusal.code == "native.format.parse_error")
    return "it does not parse cleanly (the first error is" + line_text(refusal.range) + ")";
  return "its output would not have parsed as the input does";
}

FeatureError formatting_failure(const std::string& label, const ide::format::FormattingError& error) {
  return {FeatureErrorKind::Internal, label + ": " + error.display(), std::string(error.kind_label())};
}

// What the native engine's guards would refuse anyway, told without running
// it: a text over the parse limit (the server never parses it, and the engine
// would parse it twice only to give up), or one whose stored parse already
// has errors (the engine's parse check refuses those). Perltidy judges for
// itself.
std::optional<std::string> early_refusal(const documents::DocumentSnapshot& doc, config::FormatterMode mode,
                                         std::size_t limit) {
  if (mode != config::FormatterMode::Native && mode != config::FormatterMode::Compat) return std::nullopt;
  if (limit != 0 && doc.text.size() > limit)
    return "it is " + std::to_string(doc.text.size()) + " bytes, over the " + std::to_string(limit) +
           " byte parse limit";
  if (!doc.parse_errors.empty()) {
    const std::size_t at = std::min(doc.parse_errors.front().location(), doc.text.size());
    const auto line = std::count(doc.text.begin(), doc.text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    return "it does not parse cleanly (the first error is on line " + std::to_string(line) + ")";
  }
  return std::nullopt;
}

// The formatter and the document for one request, or what answers it
// before the engine runs: an error, or no edits (neither set).
struct FormatWork {
  std::optional<CodeFormatter> formatter;
  documents::SharedSnapshot doc;
  std::optional<FeatureError> error;

  FormatAnswer early_answer() && {
    if (error) return base::Err(std::move(*error));
    return Edits{};
  }
};

// One formatting request's view of the core.
class Formatting {
 public:
  Formatting(const Core& core, FormattingNotices& notices, CoreCallbacks callbacks, std::size_t parse_limit)
      : core_(core), notices_(notices), callbacks_(std::move(callbacks)), parse_limit_(parse_limit) {}

  // The formatter and the document, built in this order; a document that
  // cannot be formatted answers before a formatter that cannot be built.
  FormatWork work(const FormatQuery& query, const char* what, const std::string& label) {
    auto formatter = build_formatter(label);
    FormatWork work = document(query.uri, what);
    if (!work.doc) return work;
    if (!formatter) return {std::nullopt, nullptr, std::move(formatter.error())};
    work.formatter = std::move(formatter.value());
    work.formatter->set_cancel(query.cancel.flag());
    return work;
  }

  // The engine's edits, or its failure (logged and shown); a refusal is told.
  // A cancelled request is answered as such and nobody is told of the
  // perltidy it killed.
  FormatAnswer answer(const FormatQuery& query, CodeFormatter::Edits edits, const FormatDiagnostic& refusal,
                      const char* what, const std::string& label) {
    const std::string& uri = query.uri;
    if (query.cancel.is_cancelled()) return base::Err(cancelled("formatting"));
    if (!edits) {
      spdlog::warn(FORMATTING_TARGET "{} error error={}", what, edits.error().display());
      tell_failure(uri, edits.error());
      return base::Err(formatting_failure(label, edits.error()));
    }
    if (!refusal.code.empty()) tell_refusal(uri, refusal_reason(refusal));
    return std::move(edits.value());
  }

  // The first time a document is refused while open, the user is told what
  // stopped the native engine and what formats everything; later refusals
  // only reach the log. An empty answer alone reads as "already formatted".
  void tell_refusal(const std::string& uri, std::string_view what) {
    spdlog::info(FORMATTING_TARGET "Native formatting refused {}: {}", uri, what);
    const std::string text = "Native formatting left " + file_name(uri) + " unchanged: " + std::string(what) +
                             ". Set \"perl.formatting.engine\" to \"perltidy\" to format everything.";
    tell(notices_.first_for_document(uri, "native-refusal"), 3, text);
  }

  // A failed perltidy run answers the request with its error; the user is
  // also shown it once per document and failure while the document is open
  // (editors often show a failed request only in their log).
  void tell_failure(const std::string& uri, const ide::format::FormattingError& error) {
    const std::string text = "Formatting " + file_name(uri) + " with perltidy failed: " + error.display();
    tell(notices_.first_for_document(uri, "perltidy-failure:" + error.display()), 2, text);
  }

 private:
  void tell(bool show, int type, const std::string& text) const {
    if (show) {
      if (callbacks_.show_message) callbacks_.show_message(type, text);
    } else if (callbacks_.log_message) {
      callbacks_.log_message(text);
    }
  }

  // On a read slot (routed while the settings named no perltidy) perltidy
  // is not started: the built-in formatter answers.
  config::FormatterMode mode() const {
    const auto mode = core_.config()->with_server_config([](const config::ServerConfig& c) { return c.formatting_engine; });
    return mode == config::FormatterMode::External && tools::on_read_slot() ? config::FormatterMode::Native : mode;
  }

  // The settings' formatter, or the error that answers the request when it
  // cannot be built (a zero time-out).
  base::Result<CodeFormatter, FeatureError> build_formatter(const std::string& label) {
    PerlTidyConfig config = core_.config()->with_server_config(
        [&](const config::ServerConfig& c) { return perltidy_config_of(c, core_.perltidy_profile_path()); });
    auto formatter = CodeFormatter::with_config_and_mode(std::move(config), mode());
    if (!formatter) return base::Err(FeatureError{FeatureErrorKind::Internal, label + ": " + formatter.error()});
    if (formatter.value().mode() == config::FormatterMode::External) {
      // Options are written for the perltidy that is installed: what it
      // cannot take is left out, and the log says so once.
      const auto& provider = formatter.value().provider();
      const auto release = notices_.perltidy_release(provider);
      formatter.value().set_perltidy_release(release);
      if (provider.config)
        for (const auto& line : ide::format::perltidy_settings_left_out(*provider.config, release))
          if (notices_.first_log(line)) spdlog::info(FORMATTING_TARGET "{}", line);
    }
    return std::move(formatter.value());
  }

  // The document to format, as a snapshot the engine works on without any
  // lock; or the answer when the document is not open or refused early.
  FormatWork document(const std::string& uri, const char* what) {
    const config::FormatterMode engine = mode();
    documents::SharedSnapshot doc = core_.snapshot(uri);
    if (!doc) return {std::nullopt, nullptr, FeatureError{FeatureErrorKind::InvalidRequest, "Document not open: " + uri}};
    if (auto reason = early_refusal(*doc, engine, parse_limit_)) {
      spdlog::info(FORMATTING_TARGET "{} skipped for {}", what, uri);
      tell_refusal(uri, *reason);
      return {};
    }
    return {std::nullopt, std::move(doc), std::nullopt};
  }

  const Core& core_;
  FormattingNotices& notices_;
  CoreCallbacks callbacks_;
  std::size_t parse_limit_;
};

} // namespace

bool Core::formatting_enabled() const {
  return config_->with_server_config([](const config::ServerConfig& c) {
    return c.formatting_enabled && c.formatting_engine != config::FormatterMode::Off;
  });
}

FeatureResult<Edits> Core::format_document(const FormatQuery& query) {
  const std::string& uri = query.uri;
  if (query.version && !documents_->ensure_latest(uri, *query.version)) return base::Err(content_modified());
  spdlog::debug(FORMATTING_TARGET "Formatting document uri={}", uri);
  const std::string label = "Formatting failed";
  Formatting formatting(*this, *formatting_notices_, callbacks(), max_parse_bytes_);
  auto work = formatting.work(query, "Formatting", label);
  if (!work.formatter) return std::move(work).early_answer();
  FormatDiagnostic refusal;
  auto edits = work.formatter->format_document(work.doc->text, query.options, &refusal);
  return formatting.answer(query, std::move(edits), refusal, "Formatting", label);
}

FeatureResult<Edits> Core::format_range(const FormatQuery& query, const ide::format::FormatRange& range) {
  const std::string& uri = query.uri;
  spdlog::debug(FORMATTING_TARGET "Formatting range in document uri={}", uri);
  const std::string label = "Range formatting failed";
  Formatting formatting(*this, *formatting_notices_, callbacks(), max_parse_bytes_);
  auto work = formatting.work(query, "Range formatting", label);
  if (!work.formatter) return std::move(work).early_answer();
  FormatDiagnostic refusal;
  auto edits = work.formatter->format_range(work.doc->text, range, query.options, &refusal);
  return formatting.answer(query, std::move(edits), refusal, "Range formatting", label);
}

FeatureResult<Edits> Core::format_ranges(const FormatQuery& query,
                                         const std::vector<FeatureResult<ide::format::FormatRange>>& ranges) {
  const std::string& uri = query.uri;
  if (ranges.empty()) return Edits{};
  spdlog::debug(FORMATTING_TARGET "Formatting ranges in document count={} uri={}", ranges.size(), uri);
  Formatting formatting(*this, *formatting_notices_, callbacks(), max_parse_bytes_);
  auto work = formatting.work(query, "Range formatting", "Range formatting failed");
  if (!work.formatter) return std::move(work).early_answer();
  Edits all;
  FormatDiagnostic first_refusal;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!ranges[i]) return base::Err(ranges[i].error());
    // Every range sees the text as received: earlier ranges' edits are not applied.
    FormatDiagnostic refusal;
    auto edits =
        work.formatter->format_range(work.doc->text, ranges[i].value(), query.options, &refusal);
    if (query.cancel.is_cancelled()) return base::Err(cancelled("formatting"));
    if (!edits) {
      spdlog::warn(FORMATTING_TARGET "Range formatting error idx={} error={}", i, edits.error().display());
      formatting.tell_failure(uri, edits.error());
      return base::Err(formatting_failure("Range formatting failed for range " + std::to_string(i), edits.error()));
    }
    if (first_refusal.code.empty()) first_refusal = std::move(refusal);
    for (auto& edit : edits.value()) all.push_back(std::move(edit));
  }
  if (!first_refusal.code.empty()) formatting.tell_refusal(uri, refusal_reason(first_refusal));
  return all;
}

} // namespace vandrel::server
