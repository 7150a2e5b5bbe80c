// Formatting params and options in their protocol form.
#include "lsp/protocol/formatting.hpp"

#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "server/features/formatting.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;
using server::clamp_formatting_number;
using server::kMaxTabSize;
using server::kMinTabSize;

namespace {

// Absent and null are both "not given"; another type makes the record unreadable.
bool read_formatting_flag(const json& object, const char* key, std::optional<bool>& out) {
  // Leaving out untouched for an absent or null key keeps the option unset, while false tells the
  // caller to reject the whole object.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

} // namespace

std::optional<FormattingOptions> parse_formatting_options(const json* options) {
  if (!options || !options->is_object()) return std::nullopt;
  FormattingOptions o;
  auto tab = options->find("tabSize");
  if (tab == options->end()) return std::nullopt;
  // nlohmann's is_number_integer is also true for unsigned values, so the unsigned case comes
  // first. Without it a value above the int64 maximum would turn negative in the conversion and
  // clamp to the lower bound instead of the upper.
  if (tab->is_number_unsigned()) {
    const auto v = tab->get<std::uint64_t>();
    // 2^64-1 becomes the int64 maximum here, and the clamp then brings it down to kMaxTabSize.
    const auto wide = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(v);
    o.tab_size = clamp_formatting_number("tabSize", wide, kMinTabSize, kMaxTabSize);
  } else if (tab->is_number_integer()) {
    o.tab_size = clamp_formatting_number("tabSize", tab->get<std::int64_t>(), kMinTabSize, kMaxTabSize);
  } else {
    // A number written as 4.0 ends here too, since nlohmann stores it as a float and not as an
    // integer.
    return std::nullopt;
  }
  auto spaces = options->find("insertSpaces");
  if (spaces == options->end() || !spaces->is_boolean()) return std::nullopt;
  o.insert_spaces = spaces->get<bool>();
  // The first unreadable flag ends the chain and drops the whole record, including the tab size
  // and insertSpaces already read.
  if (!read_formatting_flag(*options, "trimTrailingWhitespace", o.trim_trailing_whitespace) ||
      !read_formatting_flag(*options, "insertFinalNewline", o.insert_final_newline) ||
      !read_formatting_flag(*options, "trimFinalNewlines", o.trim_final_newlines))
    return std::nullopt;
  return o;
}

DocumentFormattingParams read_document_formatting_params(const json* params) {
  DocumentFormattingParams p;
  // Tells absent params from params without a URI: format_query_of answers the first with an empty
  // query and the second with an error.
  p.given = params != nullptr;
  p.uri = text_document_uri(params);
  p.version = text_document_version(params);
  // Read only once the document is known: a request without one is
  // answered before its options would be looked at (and logged).
  if (p.given && p.uri) {
    auto options = parse_formatting_options(member(params, "options"));
    // Records what value_or hides on the next line, since defaults cannot be told from real
    // options by their values.
    p.options_readable = options.has_value();
    p.options = options.value_or(FormattingOptions{});
  }
  return p;
}

DocumentRangeFormattingParams read_range_formatting_params(const json* params) {
  DocumentRangeFormattingParams p;
  p.document = read_document_formatting_params(params);
  // A bad range is stored beside the document and not returned, so a caller can look at the
  // document first.
  p.range = required_range(member(params, "range"), "range");
  return p;
}

DocumentRangesFormattingParams read_ranges_formatting_params(const json* params) {
  DocumentRangesFormattingParams p;
  p.document = read_document_formatting_params(params);
  const json* ranges = member(params, "ranges");
  // Here ranges stays nullopt, while an empty array gives an engaged but empty vector.
  if (!ranges || !ranges->is_array()) return p;
  p.ranges.emplace();
  // A bad element does not stop the loop. Each one gets its own result under a name such as
  // ranges[1], so results keep the positions of the input.
  for (std::size_t i = 0; i < ranges->size(); ++i)
    p.ranges->push_back(required_range(&(*ranges)[i], "ranges[" + std::to_string(i) + "]", "Missing "));
  return p;
}

ide::format::FormatRange format_range_of(const Range& range) {
  // Initialized by position, so this order has to match the field order of FormatRange.
  return {range.start.line, range.start.character, range.end.line, range.end.character};
}

std::vector<server::FeatureResult<ide::format::FormatRange>> format_ranges_of(
    const std::vector<base::Result<Range, JsonRpcError>>& ranges) {
  std::vector<server::FeatureResult<ide::format::FormatRange>> out;
  for (const auto& range : ranges) {
    // Errors keep their slot, so out[i] belongs to ranges[i]. Only the message is carried over,
    // because the InvalidParams kind gets its code back in to_json_rpc_error.
    if (range) out.emplace_back(format_range_of(range.value()));
    else out.emplace_back(base::Err(server::FeatureError{server::FeatureErrorKind::InvalidParams, range.error().message}));
  }
  return out;
}

std::vector<TextEdit> text_edits_of(const std::vector<ide::format::FormatTextEdit>& edits) {
  std::vector<TextEdit> out;
  out.reserve(edits.size());
  for (const auto& edit : edits) {
    const auto& r = edit.range;
    out.push_back({Range{{r.start_line, r.start_character}, {r.end_line, r.end_character}}, edit.new_text});
  }
  return out;
}

QueryRead<server::FormatQuery> format_query_of(const DocumentFormattingParams& params, bool formatting_enabled) {
  // Tested before the URI, so a disabled formatter yields an empty query even for params that
  // would otherwise be an error.
  if (!formatting_enabled || !params.given) return std::optional<server::FormatQuery>{};
  if (!params.uri) return base::Err(invalid_params(kMissingUriMessage));
  // Unreadable options are not refused here: the query then carries the defaults, and
  // options_readable is left for the caller to check.
  return std::optional(server::FormatQuery{*params.uri, params.version, params.options});
}

base::Result<std::vector<TextEdit>, JsonRpcError> edits_answer(
    server::FeatureResult<std::vector<ide::format::FormatTextEdit>> edits) {
  if (!edits) return base::Err(to_json_rpc_error(std::move(edits.error())));
  return text_edits_of(edits.value());
}

} // namespace vandrel::lsp::protocol
