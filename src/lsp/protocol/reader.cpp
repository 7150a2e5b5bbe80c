// The lenient reader of client JSON.
#include "lsp/protocol/reader.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

// The returned pointer aims into `object`'s own tree, so it is good only while that value lives
// and is not changed. A member holding JSON null gives a non-null pointer; the typed readers below
// then turn it down by its type.
const Json* member(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// An empty path gives `root` itself. The walk stops at the first key that is not found, and since
// `member` takes null, a null `root` ends there too.
const Json* member_at(const Json* root, std::initializer_list<std::string_view> path) {
  const Json* v = root;
  for (const auto key : path) {
    v = member(v, key);
    if (!v) return nullptr;
  }
  return v;
}

std::optional<std::string> read_string(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> read_bool(const Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

bool true_at(const Json* root, std::initializer_list<std::string_view> path) {
  return read_bool(member_at(root, path)).value_or(false);
}

std::optional<std::int64_t> read_i64(const Json* value) {
  if (!value) return std::nullopt;
  // The JSON library stores a parsed non-negative integer as unsigned, and is_number_integer is
  // true for both storages. The unsigned case therefore comes first, so that its upper bound is
  // checked before the cast.
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    // 9223372036854775807 passes; one more would turn negative in the cast, so it counts as
    // absent.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int32_t> read_i32(const Json* value) {
  auto v = read_i64(value);
  // The bounds are compared at 64 bits, before narrowing: 2147483648 gives none instead of
  // wrapping to -2147483648.
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::uint64_t> read_u64(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Signed storage can still hold a non-negative number when the value was built in code. The sign
  // check keeps -1 from becoming 18446744073709551615.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint32_t> read_u32(const Json* value) {
  auto v = read_u64(value);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

base::Result<std::uint32_t, JsonRpcError> required_u32(const Json* root, std::initializer_list<std::string_view> path,
                                                       std::string_view name, std::string_view missing) {
  // Read at 64 bits rather than through read_u32, which would make a too large number look
  // missing. So 4294967296 is reported as exceeding the limit, while -1, 1.5 and "3" are reported
  // as missing.
  const auto value = read_u64(member_at(root, path));
  if (!value) return base::Err(JsonRpcError{error_code::InvalidParams, std::string(missing) + std::string(name), {}});
  if (*value > std::numeric_limits<std::uint32_t>::max())
    return base::Err(JsonRpcError{error_code::InvalidParams, std::string(name) + " exceeds u32::MAX", {}});
  return static_cast<std::uint32_t>(*value);
}

namespace {

std::string dotted(std::string_view name, std::string_view rest) {
  std::string out(name);
  out += '.';
  out += rest;
  return out;
}

} // namespace

base::Result<Position, JsonRpcError> required_position(const Json* value, std::string_view name,
                                                       std::string_view missing) {
  // `line` is checked before `character`, so when both are absent the error names the line. A null
  // `value` takes the same way.
  auto line = required_u32(value, {"line"}, dotted(name, "line"), missing);
  if (!line) return base::Err(line.error());
  auto character = required_u32(value, {"character"}, dotted(name, "character"), missing);
  if (!character) return base::Err(character.error());
  return Position{line.value(), character.value()};
}

base::Result<Range, JsonRpcError> required_range(const Json* value, std::string_view name, std::string_view missing) {
  // A missing "start" passes on as null, so the error names the innermost member: "range" becomes
  // "range.start" here and "range.start.line" in required_position.
  auto start = required_position(member(value, "start"), dotted(name, "start"), missing);
  if (!start) return base::Err(start.error());
  auto end = required_position(member(value, "end"), dotted(name, "end"), missing);
  if (!end) return base::Err(end.error());
  return Range{start.value(), end.value()};
}

base::Result<DocumentUriParams, JsonRpcError> read_document_uri_params(const Json* params) {
  auto uri = read_string(member(params, "uri"));
  if (!uri) return base::Err(JsonRpcError{error_code::InvalidParams, "Missing required 'uri' parameter", {}});
  return DocumentUriParams{std::move(*uri)};
}

std::optional<std::string> text_document_uri(const Json* params) {
  return read_string(member_at(params, {"textDocument", "uri"}));
}

std::optional<std::int32_t> text_document_version(const Json* params) {
  return read_i32(member_at(params, {"textDocument", "version"}));
}

} // namespace vandrel::lsp::protocol
