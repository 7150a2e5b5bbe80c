/*
 * Converts editor feature records to JSON and reads code lenses and ranges back. The list writers
 * start from an empty JSON array, so no items come out as [] and not null. Reading rests on a
 * small ladder: a field is fetched by key or array index, two fields make a pair, a pair of
 * numbers makes a position and a pair of positions a range. Nothing is kept between calls.
 */
#include "lsp/protocol/editor_features.hpp"

#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;

// Tests both integer kinds because a JSON value built from a signed C++ integer stays signed even
// when it is not negative. 4294967295 is accepted; 4294967296, -1 and 1.0 give none, so the casts
// cannot wrap.
std::optional<std::uint32_t> u32(const json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// A record that reads from an object by key or from an array by position.
const json* field(const json& v, const char* key, std::size_t index, std::size_t count) {
  if (v.is_object()) {
    // A key that is present with null yields a pointer to that null, not nullptr, so callers that
    // treat null as absent must test for both.
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  // The length must match exactly, which also keeps the index in bounds. A lens sent as an array
  // therefore needs three entries, with null in place of a command or data it lacks.
  if (v.is_array() && v.size() == count) return &v[index];
  return nullptr;
}

// A record of two members, read by key or by position, each by `read`.
template <class Record, class Read>
std::optional<Record> read_pair(const json& v, const char* first_key, const char* second_key, Read read) {
  const json* first = field(v, first_key, 0, 2);
  const json* second = field(v, second_key, 1, 2);
  if (!first || !second) return std::nullopt;
  // Both members go through the same reader, and one failure rejects the whole pair; no
  // half-filled record leaves here.
  const auto a = read(*first), b = read(*second);
  if (!a || !b) return std::nullopt;
  return Record{*a, *b};
}

std::optional<base::WirePosition> read_position(const json& v) {
  return read_pair<base::WirePosition>(v, "line", "character", [](const json& n) { return u32(n); });
}

} // namespace

std::optional<base::WireRange> read_range_or_pair(const json& v) {
  // The form is chosen afresh at each level, so {"start": [1, 0], "end": {"line": 1, "character":
  // 4}} reads too. Whether start comes before end is not checked.
  return read_pair<base::WireRange>(v, "start", "end", read_position);
}

namespace {

// Title and command must be strings; tooltip and arguments may be absent or null, but a wrong kind
// rejects the command, and with it the lens in read_code_lens.
bool reads_as_command(const json& v) {
  const json* title = field(v, "title", 0, 4);
  const json* command = field(v, "command", 1, 4);
  if (!title || !command || !title->is_string() || !command->is_string()) return false;
  const json* tooltip = field(v, "tooltip", 2, 4);
  if (tooltip && !tooltip->is_null() && !tooltip->is_string()) return false;
  const json* arguments = field(v, "arguments", 3, 4);
  return !arguments || arguments->is_null() || arguments->is_array();
}

json argument_json(const ide::lens::LensArgument& a) {
  if (const auto* s = std::get_if<std::string>(&a)) return *s;
  // std::get throws when the variant holds something else, so a further kind of argument needs its
  // own branch above.
  return to_json(std::get<base::WirePosition>(a));
}

} // namespace

json code_lens_json(const ide::lens::CodeLens& lens) {
  json out = {{"range", to_json(lens.range)}};
  if (lens.command) {
    json c = {{"title", lens.command->title}, {"command", lens.command->command}};
    if (lens.command->tooltip) c["tooltip"] = *lens.command->tooltip;
    // An empty argument list is still written as [], while an absent one leaves the key out.
    if (lens.command->arguments) {
      json args = json::array();
      for (const auto& a : *lens.command->arguments) args.push_back(argument_json(a));
      c["arguments"] = std::move(args);
    }
    out["command"] = std::move(c);
  }
  if (lens.data) {
    json d = {{"name", lens.data->name}, {"kind", lens.data->kind}};
    if (lens.data->uri) d["uri"] = *lens.data->uri;
    if (lens.data->position) d["position"] = to_json(*lens.data->position);
    out["data"] = std::move(d);
  }
  return out;
}

json code_lenses_json(const std::optional<std::vector<ide::lens::CodeLens>>& lenses) {
  json out = json::array();
  if (lenses)
    for (const auto& lens : *lenses) out.push_back(code_lens_json(lens));
  return out;
}

std::optional<ReadCodeLens> read_code_lens(const json* params) {
  if (!params || !(params->is_object() || params->is_array())) return std::nullopt;
  const json* range = field(*params, "range", 0, 3);
  if (!range) return std::nullopt;
  const auto r = read_range_or_pair(*range);
  if (!r) return std::nullopt;
  ReadCodeLens out;
  out.lens.range = *r;
  // The command is checked and noted as a flag but not copied, so lens.command stays unset in the
  // result.
  if (const json* command = field(*params, "command", 1, 3); command && !command->is_null()) {
    if (!reads_as_command(*command)) return std::nullopt;
    out.has_command = true;
  }
  if (const json* data = field(*params, "data", 2, 3); data && !data->is_null()) {
    out.has_data = true;
    // These defaults survive a missing or wrongly typed member. Data that is not an object, such
    // as 5 or an array, still sets has_data and leaves name "" and kind "unknown".
    ide::lens::LensData d{"", "unknown", std::nullopt, std::nullopt};
    if (data->is_object()) {
      if (const auto n = data->find("name"); n != data->end() && n->is_string()) d.name = n->get<std::string>();
      if (const auto k = data->find("kind"); k != data->end() && k->is_string()) d.kind = k->get<std::string>();
      if (const auto u = data->find("uri"); u != data->end() && u->is_string()) d.uri = u->get<std::string>();
      // A malformed position becomes none and does not reject the lens, unlike a malformed range.
      if (const auto p = data->find("position"); p != data->end()) d.position = read_position(*p);
    }
    out.lens.data = std::move(d);
  }
  return out;
}

json document_link_json(const ide::links::DocumentLink& link) {
  json data = {{"type", std::string(ide::links::link_type_name(link.type))}, {"baseUri", link.base_uri}};
  // The key that holds the value depends on the type. read_link_to_resolve looks for the same
  // module, path and section keys, so the two must change together.
  switch (link.type) {
    case ide::links::LinkType::Module: data["module"] = link.value; break;
    case ide::links::LinkType::File: data["path"] = link.value; break;
    case ide::links::LinkType::PodSection: data["section"] = link.value; break;
  }
  return {{"range", to_json(link.range)}, {"tooltip", link.tooltip}, {"data", std::move(data)}};
}

json document_links_json(const std::vector<ide::links::DocumentLink>& links) {
  json out = json::array();
  for (const auto& link : links) out.push_back(document_link_json(link));
  return out;
}

json resolved_link_json(const json& link, const std::optional<std::string>& target) {
  json out = link;
  // Replaces a target already there. Setting a key needs the link to be an object, or null, which
  // turns into one; nlohmann throws a type error for other kinds.
  if (target) out["target"] = *target;
  return out;
}

json highlights_json(const std::vector<server::HighlightRange>& highlights) {
  json out = json::array();
  // The enumerator's number goes out as it is, so its values must be the protocol's highlight
  // kinds.
  for (const auto& h : highlights) out.push_back({{"range", to_json(h.range)}, {"kind", static_cast<int>(h.kind)}});
  return out;
}

// Components are written as stored, without scaling; the protocol's range for them is 0 to 1.
json color_information_json(const std::vector<ide::editing::ColorInformation>& colors) {
  json out = json::array();
  for (const auto& c : colors)
    out.push_back({{"range", to_json(c.range)},
                   {"color",
                    {{"red", c.color.red}, {"green", c.color.green}, {"blue", c.color.blue}, {"alpha", c.color.alpha}}}});
  return out;
}

json color_presentations_json(const std::vector<std::string>& labels, const std::optional<base::WireRange>& range) {
  json out = json::array();
  for (const auto& l : labels) {
    json p = {{"label", l}};
    if (range) p["textEdit"] = {{"range", to_json(*range)}, {"newText", l}};
    out.push_back(std::move(p));
  }
  return out;
}

json selection_ranges_json(const std::vector<std::vector<base::WireRange>>& chains) {
  json out = json::array();
  for (const auto& chain : chains) {
    json node;
    // Walks from the back so that each range can take the node built so far as its parent. A chain
    // [A, B, C] builds C, then B with parent C, then A with parent B, and A is what gets pushed.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      json inner = {{"range", to_json(*it)}};
      if (!node.is_null()) inner["parent"] = std::move(node);
      node = std::move(inner);
    }
    // An empty chain still yields a node with a default range, so the output keeps one entry per
    // chain, in the same order.
    if (node.is_null()) node = {{"range", to_json(base::WireRange{})}};
    out.push_back(std::move(node));
  }
  return out;
}

json linked_editing_json(const std::vector<base::WireRange>& ranges) {
  if (ranges.empty()) return nullptr;
  json list = json::array();
  for (const auto& r : ranges) list.push_back(to_json(r));
  return {{"ranges", std::move(list)}};
}

json linked_editing_json(const std::optional<std::vector<base::WireRange>>& ranges) {
  return ranges ? linked_editing_json(*ranges) : json(nullptr);
}

json indent_edits_json(const std::optional<ide::editing::IndentEdit>& edit) {
  json out = json::array();
  if (edit)
    out.push_back({{"range", to_json(base::WireRange{{edit->line, 0}, {edit->line, edit->end_character}})},
                   {"newText", edit->new_text}});
  return out;
}

// Sends names, not values: the editor looks each variable up in the debugger, matching case.
json inline_values_json(const std::vector<server::InlineValue>& values) {
  json out = json::array();
  for (const auto& v : values)
    out.push_back({{"range", to_json(v.range)}, {"variableName", v.name}, {"caseSensitiveLookup", true}});
  return out;
}

} // namespace vandrel::lsp::protocol
