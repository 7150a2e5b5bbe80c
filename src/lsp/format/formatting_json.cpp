// Formatting options, edits and errors in their protocol form.
#include "lsp/format/formatting_json.hpp"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vandrel::lsp {

using nlohmann::json;
using ide::format::FormattingOptions;

namespace {

// Absent and null are both "not given"; another type makes the record unreadable.
bool read_flag(const json& object, const char* key, std::optional<bool>& out) {
  auto it = object.find(key);
  // Returns true with out untouched, so the option stays unset and can be told apart from an
  // explicit false.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

json position_json(std::uint32_t line, std::uint32_t character) {
  return {{"line", line}, {"character", character}};
}

} // namespace

// Both bounds are inclusive. The comparison is made in 64 bits, so a negative value is seen as too
// low and does not wrap to a large one: with bounds 1 and 16, -3 gives 1 and 40 gives 16. Each
// correction is logged.
std::uint32_t clamp_formatting_number(std::string_view name, std::int64_t value, std::uint32_t lo, std::uint32_t hi) {
  if (value >= static_cast<std::int64_t>(lo) && value <= static_cast<std::int64_t>(hi))
    return static_cast<std::uint32_t>(value);
  const std::uint32_t bound = value < static_cast<std::int64_t>(lo) ? lo : hi;
  spdlog::info("[vandrel::runtime::language::formatting] {} {} is out of range {}-{}; using {}", name, value, lo, hi,
               bound);
  return bound;
}

// tabSize and insertSpaces are required, and one unreadable member rejects the whole record. A
// tabSize out of range is clamped, not rejected.
std::optional<FormattingOptions> parse_formatting_options(const json* options) {
  if (!options || !options->is_object()) return std::nullopt;
  FormattingOptions o;
  auto tab = options->find("tabSize");
  if (tab == options->end()) return std::nullopt;
  if (tab->is_number_unsigned()) {
    const auto v = tab->get<std::uint64_t>();
    // Saturates before the signed cast: a huge tabSize would otherwise turn negative and be
    // clamped to the minimum instead of the maximum.
    const auto wide = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(v);
    o.tab_size = clamp_formatting_number("tabSize", wide, kMinTabSize, kMaxTabSize);
  } else if (tab->is_number_integer()) {
    o.tab_size = clamp_formatting_number("tabSize", tab->get<std::int64_t>(), kMinTabSize, kMaxTabSize);
  } else {
    // A float such as 4.0 ends here too, as do strings and null.
    return std::nullopt;
  }
  auto spaces = options->find("insertSpaces");
  if (spaces == options->end() || !spaces->is_boolean()) return std::nullopt;
  o.insert_spaces = spaces->get<bool>();
  if (!read_flag(*options, "trimTrailingWhitespace", o.trim_trailing_whitespace) ||
      !read_flag(*options, "insertFinalNewline", o.insert_final_newline) ||
      !read_flag(*options, "trimFinalNewlines", o.trim_final_newlines))
    return std::nullopt;
  return o;
}

FormattingOptions read_formatting_options(const json* options) {
  // The defaults replace the record as a whole: a valid tabSize is lost when insertSpaces is
  // missing.
  return parse_formatting_options(options).value_or(FormattingOptions{});
}

// Keeps the order of the edits, and gives [] rather than null when there are none.
json edits_json(const std::vector<ide::format::FormatTextEdit>& edits) {
  json out = json::array();
  for (const auto& edit : edits) {
    const auto& r = edit.range;
    out.push_back({{"newText", edit.new_text},
                   {"range",
                    {{"start", position_json(r.start_line, r.start_character)},
                     {"end", position_json(r.end_line, r.end_character)}}}});
  }
  return out;
}

JsonRpcError formatting_error_to_rpc(const std::string& label, const ide::format::FormattingError& error) {
  // The kind is also sent as data, so a client can tell errors apart without parsing the message.
  return {error_code::InternalError, label + ": " + error.display(),
          JsonBox(json{{"error_kind", std::string(error.kind_label())}})};
}

} // namespace vandrel::lsp
