/*
 * Reads completion request params from JSON and turns completion results into protocol JSON. For a
 * list, completion_answer_box takes the options from the client's capabilities,
 * completion_list_box writes the outer object, and cw_write_item appends each item to one growing
 * string that becomes the box. completion_item_to_lsp_value runs the same item writer and parses
 * its text, so single items and lists agree. Resolving starts from an item the client sent back
 * and adds documentation by label and kind. Since list text is appended directly, the code itself
 * has to keep commas, brackets and key order right.
 */
#include "lsp/protocol/completion.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "ide/completion/snippet_text.hpp"
#include "lexer/builtins.hpp"
#include "server/features/completion.hpp"
#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;
using ide::completion::CompletionKind;

// Gives the protocol's CompletionItemKind number. Other functions here depend on these values when
// an item returns for resolving: resolve_completion_item tests for 6 and 14, and
// completion_pod_lookup accepts 3. A number changed here must be changed there too, or those items
// stop getting documentation. A value outside the listed kinds falls through to 1, plain text.
int cw_wire_kind(CompletionKind kind) {
  switch (kind) {
  case CompletionKind::Variable: return 6;
  case CompletionKind::Function: return 3;
  case CompletionKind::Keyword: return 14;
  case CompletionKind::Module: return 9;
  case CompletionKind::File: return 17;
  case CompletionKind::Snippet: return 15;
  case CompletionKind::Constant: return 14;
  case CompletionKind::Key: return 7;
  case CompletionKind::Constructor: return 4;
  }
  return 1;
}

// Commit characters by kind; none for the other kinds.
std::string_view cw_commit_characters(CompletionKind kind) {
  // Each string is a finished JSON array that cw_write_item appends unescaped, so an edit must
  // leave it valid JSON. The empty view of the default case makes the caller leave the key out.
  switch (kind) {
  case CompletionKind::Variable:
  case CompletionKind::Constant: return R"(["[","{",".",";"])";
  case CompletionKind::Function: return R"(["(",",",";"])";
  case CompletionKind::Module: return R"([":",";"])";
  case CompletionKind::Key: return R"([",","}"])";
  default: return {};
  }
}

// Compact JSON text of a completion list, written straight from the items:
// a list of hundreds of items built as a tree of maps first cost more than
// finding the items. Keys go out in byte order within each object, the
// order the JSON library writes, so the text is the same either way.
class CwWriter {
public:
  CwWriter(const base::LineStartsCache& lines, const base::Rope& rope) : lines_(lines), rope_(rope) {}

  // Hands out the buffer itself so that callers can add brackets and ready-made JSON between the
  // helper calls. The writer does not track nesting, so closing what was opened is up to the
  // caller.
  std::string& out() { return out_; }

  // One scan decides whether the text can be copied between quotes as it is. A label like foo
  // takes that path; a"b or any text with a non-ASCII byte goes through the library, which knows
  // the escapes. The replace handler matters there, because the default one throws on invalid
  // UTF-8.
  void string(std::string_view value) {
    bool plain = true;
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      out_ += '"';
      out_ += value;
      out_ += '"';
    } else {
      // Escapes and bytes that are not UTF-8 as the library writes them.
      out_ += json(std::string(value)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }

  // The last character written decides the comma: right after '{' there is none, after anything
  // else there is one. A string value that ends in '{' does not mislead this test, since its
  // closing quote comes last. The buffer must not be empty here, and the name is not escaped, so
  // it has to be plain ASCII without quotes.
  void key(std::string_view name) {
    if (out_.back() != '{') out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }

  void field(std::string_view name, std::string_view value) {
    key(name);
    string(value);
  }

  void number(std::string_view name, std::uint64_t value) {
    key(name);
    out_ += std::to_string(value);
  }

  // {"end":{...},"start":{...}}
  void range(std::size_t start, std::size_t end) {
    out_ += "{\"end\":";
    position(end);
    out_ += ",\"start\":";
    position(start);
    out_ += '}';
  }

private:
  // Nearly every item replaces the same range and puts its `use` line at
  // the same place: the few offsets asked are worked out once per list.
  void position(std::size_t offset) {
    base::LineCol lc{};
    bool known = false;
    // Four slots make a linear search cheaper than any map, and a hit saves the lookup through
    // line starts and rope.
    for (const auto& [at, seen] : known_)
      if (at == offset) {
        lc = seen;
        known = true;
        break;
      }
    if (!known) {
      lc = lines_.offset_to_position_rope(rope_, offset);
      // The slots are refilled in turn, 0, 1, 2, 3 and then 0 again, so a fifth distinct offset
      // replaces the oldest entry.
      known_[next_] = {offset, lc};
      next_ = (next_ + 1) % known_.size();
    }
    out_ += "{\"character\":";
    out_ += std::to_string(lc.column);
    out_ += ",\"line\":";
    out_ += std::to_string(lc.line);
    out_ += '}';
  }

  // Both are held by reference and must outlive the writer. They also have to belong to the same
  // text, or the offsets turn into wrong positions.
  const base::LineStartsCache& lines_;
  const base::Rope& rope_;
  std::string out_;
  // SIZE_MAX marks a slot not yet filled. No offset into a real text reaches that value, so an
  // empty slot is not taken for a known position.
  std::array<std::pair<std::size_t, base::LineCol>, 4> known_{
      {{SIZE_MAX, {}}, {SIZE_MAX, {}}, {SIZE_MAX, {}}, {SIZE_MAX, {}}}};
  std::size_t next_ = 0;
};

struct CwDoc {
  std::string_view label, text;
};
// Searched from top to bottom for an exact label by resolve_completion_item, and only for items of
// kind 14. A word that find_builtin_signature also knows is answered before this table is reached,
// so its entry here has no effect.
constexpr CwDoc kKeywordDocs[] = {
    {"my", "Declares a lexically scoped variable"},
    {"our", "Declares a package variable visible to all code in its package"},
    {"local", "Temporarily saves and restores a variable's value"},
    {"state", "Declares a persistent lexical variable (Perl 5.10+)"},
    {"sub", "Declares a subroutine"},
    {"package", "Declares a namespace"},
    {"use", "Imports a module at compile time"},
    {"require", "Loads a module at runtime"},
    {"if", "Conditional execution"},
    {"elsif", "Additional conditional branch"},
    {"else", "Default conditional branch"},
    {"unless", "Negated conditional execution"},
    {"while", "Loop while condition is true"},
    {"until", "Loop until condition is true"},
    {"for", "C-style loop or list iteration"},
    {"foreach", "Iterate over a list"},
    {"given", "Switch statement (Perl 5.10+)"},
    {"when", "Case in a switch statement"},
    {"default", "Default case in a switch statement"},
    {"return", "Returns from a subroutine"},
    {"last", "Exits a loop immediately"},
    {"next", "Skips to the next iteration of a loop"},
    {"redo", "Restarts the current iteration without re-evaluating condition"},
    {"goto", "Transfers control to another location"},
};

json cw_markdown(std::string value) { return json{{"kind", "markdown"}, {"value", std::move(value)}}; }

} // namespace

// Accepts a null pointer or JSON of any type. The URI is checked before the position, so params
// lacking both report the missing URI.
base::Result<CompletionParams, JsonRpcError> read_completion_params(const json* params) {
  const json* uri = nullptr;
  if (params && params->is_object()) {
    auto td = params->find("textDocument");
    if (td != params->end() && td->is_object()) {
      auto u = td->find("uri");
      if (u != td->end() && u->is_string()) uri = &*u;
    }
  }
  if (!uri) return base::Err(invalid_params("Missing required parameter: textDocument.uri"));
  auto position = req_position(params);
  if (!position) return base::Err(std::move(position.error()));
  CompletionParams out;
  out.uri = uri->get<std::string>();
  out.position = position.value();
  // A non-null uri proves that params is an object with a "textDocument" object in it. That is
  // needed here, because operator[] on a const json has no defined result for a missing key.
  const json& td = (*params)["textDocument"];
  auto v = td.find("version");
  if (v != td.end() && v->is_number_integer()) {
    // The library keeps non-negative parsed integers as unsigned, so each signedness is read in
    // its own type and compared before narrowing. For example 4294967297 is above 2147483647 and
    // leaves the version empty, where a bare cast would give 1. An out-of-range version is dropped
    // and does not fail the request.
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        out.version = static_cast<std::int32_t>(u);
    } else {
      const auto i = v->get<std::int64_t>();
      if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
        out.version = static_cast<std::int32_t>(i);
    }
  }
  return out;
}

namespace {

// Appends one complete object, with each optional member left out when it has no value. The
// statements follow the byte order of the keys, from additionalTextEdits to textEdit, so a new key
// must be inserted at its sorted place and not at the end.
void cw_write_item(CwWriter& w, const ide::completion::CompletionItem& item, const CompletionWireOptions& options) {
  const bool snippet = item.kind == CompletionKind::Snippet;
  std::optional<std::string> insert_text;
  // Worked out once, before any output, because both insertText and the newText of textEdit use it
  // and must agree. A client without snippet support gets the snippet reduced to plain text.
  if (item.insert_text)
    insert_text = snippet && !options.snippet_support ? ide::completion::reduce_snippet_to_plain_text(*item.insert_text)
                                                      : *item.insert_text;
  std::string& out = w.out();
  out += '{';
  if (!item.additional_edits.empty()) {
    w.key("additionalTextEdits");
    out += '[';
    for (std::size_t i = 0; i < item.additional_edits.size(); ++i) {
      const auto& e = item.additional_edits[i];
      // key() only separates members of an object, so the commas between array elements are
      // written by hand.
      if (i > 0) out += ',';
      out += '{';
      w.field("newText", e.new_text);
      w.key("range");
      w.range(e.start, e.end);
      out += '}';
    }
    out += ']';
  }
  if (options.commit_characters_support) {
    if (const auto chars = cw_commit_characters(item.kind); !chars.empty()) {
      w.key("commitCharacters");
      out += chars;
    }
  }
  // This URI comes back with the resolve request, where completion_pod_lookup reads it to learn
  // which file declares the sub.
  if (item.declaring_uri) {
    w.key("data");
    out += '{';
    w.field("uri", *item.declaring_uri);
    out += '}';
  }
  if (item.detail) w.field("detail", *item.detail);
  if (item.documentation) {
    w.key("documentation");
    out += R"({"kind":"markdown","value":)";
    w.string(*item.documentation);
    out += '}';
  }
  if (item.filter_text) w.field("filterText", *item.filter_text);
  if (insert_text) w.field("insertText", *insert_text);
  // 2 means snippet syntax and 1 plain text in the protocol. The condition mirrors the reduction
  // above: a reduced snippet marked 2 would have its literal text read for placeholders again.
  w.number("insertTextFormat", snippet && options.snippet_support ? 2 : 1);
  w.number("kind", static_cast<std::uint64_t>(cw_wire_kind(item.kind)));
  w.field("label", item.label);
  // The second test keeps an empty labelDetails object from being sent when neither part is set.
  if (options.label_details_support && item.label_details &&
      (item.label_details->detail || item.label_details->description)) {
    w.key("labelDetails");
    out += '{';
    if (item.label_details->description) w.field("description", *item.label_details->description);
    if (item.label_details->detail) w.field("detail", *item.label_details->detail);
    out += '}';
  }
  if (item.sort_text) w.field("sortText", *item.sort_text);
  if (item.text_edit_range) {
    w.key("textEdit");
    out += '{';
    // An edit always needs its new text, so an item without insert text replaces the range with
    // its label.
    w.field("newText", insert_text ? *insert_text : item.label);
    w.key("range");
    w.range(item.text_edit_range->first, item.text_edit_range->second);
    out += '}';
  }
  out += '}';
}

} // namespace

// Writes the item as text and parses it back, which costs more than building one object but keeps
// a single definition of the item's form.
json completion_item_to_lsp_value(const base::LineStartsCache& lines, const base::Rope& rope,
                                  ide::completion::CompletionItem item, const CompletionWireOptions& options) {
  CwWriter writer(lines, rope);
  cw_write_item(writer, item, options);
  return json::parse(writer.out());
}

json completion_list_json(json items, bool is_incomplete, bool item_defaults_data, bool apply_kind_support) {
  json out = json::object();
  // Must be read before the next lines move items away; afterwards the array's contents can no
  // longer be relied on. Anything that is not an array counts as an empty list.
  const bool any = items.is_array() && !items.empty();
  out["isIncomplete"] = is_incomplete;
  out["items"] = items.is_array() ? std::move(items) : json::array();
  if (any && item_defaults_data) {
    out["itemDefaults"] = json{{"data", json{{"provider", "vandrel"}, {"kind", "completion-list"}, {"schemaVersion", 1}}}};
    // 2 is the protocol's merge mode, so an item's own data, such as its uri, is combined with the
    // default data instead of replacing it.
    if (apply_kind_support) out["applyKind"] = json{{"data", 2}};
  }
  return out;
}

// Tries builtins first, then variables by sigil, then keywords, and returns the item unchanged
// when nothing matches. JSON that is not an object also passes through untouched, since label
// stays empty and kind stays 0.
json resolve_completion_item(json item, bool label_details_support) {
  std::string label;
  std::int64_t kind = 0;
  bool has_documentation = false;
  if (item.is_object()) {
    if (auto l = item.find("label"); l != item.end() && l->is_string()) label = l->get<std::string>();
    if (auto k = item.find("kind"); k != item.end() && k->is_number_integer()) {
      // Clamps odd numbers into a harmless range before the signed comparison:
      // 18446744073709551615 becomes 1073741824 and negative values become 0, so neither can match
      // 6 or 14.
      if (k->is_number_unsigned()) kind = static_cast<std::int64_t>(std::min<std::uint64_t>(k->get<std::uint64_t>(), 1u << 30));
      else kind = std::max<std::int64_t>(k->get<std::int64_t>(), 0);
    }
    has_documentation = item.contains("documentation");
  }
  // The kind is not tested here, so any item labelled like a builtin takes this branch. Unlike the
  // branches below, it replaces documentation the item already has.
  if (const auto* builtin = lexer::find_builtin_signature(label); builtin && item.is_object()) {
    std::string doc;
    if (!builtin->signatures.empty()) {
      doc += "**Signatures:**\n";
      for (std::string_view s : builtin->signatures) {
        doc += "- `";
        doc += s;
        doc += "`\n";
      }
      doc += "\n";
    }
    doc += builtin->description;
    item["documentation"] = cw_markdown(std::move(doc));
    // Details already on the item are kept. Otherwise the first signature is shown, and a builtin
    // without one adds no details.
    if (label_details_support && !item.contains("labelDetails") && !builtin->signatures.empty() &&
        !builtin->signatures.front().empty())
      item["labelDetails"] = json{{"detail", std::string(builtin->signatures.front())}, {"description", "builtin"}};
    return item;
  }
  if (kind == 6 && !has_documentation && !label.empty()) {
    std::string_view text, word;
    // The label is known to be non-empty here, so its first character can be read. A label such as
    // $count gets the scalar text, while one without a listed sigil goes back unchanged.
    switch (label[0]) {
    case '$': text = "Scalar variable - holds a single value (string, number, or reference)"; word = "scalar"; break;
    case '%': text = "Hash variable - holds a set of key-value pairs"; word = "hash"; break;
    case '@': text = "Array variable - holds an ordered list of scalars"; word = "array"; break;
    default: return item;
    }
    item["documentation"] = cw_markdown(std::string(text));
    if (label_details_support && !item.contains("labelDetails")) item["labelDetails"] = json{{"detail", word}};
    return item;
  }
  if (kind == 14 && !has_documentation) {
    for (const CwDoc& d : kKeywordDocs)
      if (d.label == label) {
        item["documentation"] = cw_markdown(std::string(d.text));
        break;
      }
  }
  return item;
}

json to_json(const CompletionTrace& trace) {
  json out = json::object();
  out["provider"] = "completion";
  out["provider_action"] = "textDocument/completion";
  out["decision"] = trace.decision;
  out["reason"] = trace.reason;
  out["uri"] = trace.uri;
  out["line"] = trace.line;
  out["character"] = trace.character;
  out["item_count"] = trace.item_count;
  out["is_incomplete"] = trace.is_incomplete;
  out["ast_available"] = trace.ast_available;
  out["fact_source"] = trace.fact_source;
  out["confidence"] = trace.confidence;
  out["freshness"] = "fresh";
  out["fallback_state"] = trace.fallback_state;
  out["workspace_index_state"] = trace.workspace_index_state;
  // An absent reason is written as null, so the key is present in every trace.
  out["workspace_index_reason"] = trace.workspace_index_reason ? json(*trace.workspace_index_reason) : json();
  out["compiler_fact_item_count"] = trace.compiler_fact_item_count;
  out["generated_item_count"] = trace.generated_item_count;
  out["dynamic_boundary_item_count"] = trace.dynamic_boundary_item_count;
  out["fallback_candidate_count"] = trace.fallback_candidate_count;
  out["sample_labels"] = trace.sample_labels;
  out["claim_boundary"] = "records existing completion response only; no new completion candidates or ranking changes";
  return out;
}

JsonBox to_json_box(const CompletionTrace& trace) { return JsonBox(to_json(trace)); }

JsonBox empty_completion_list_box() { return JsonBox(completion_list_json(json::array(), false, false, false)); }

// Lets cw_write_item append each item straight into the answer's buffer, so no tree is built. The
// outer keys here must stay in step with completion_list_json, which builds the same object as a
// tree.
JsonBox completion_list_box(const base::LineStartsCache& lines, const base::Rope& rope,
                            ide::completion::CompletionItems items, const CompletionWireOptions& options,
                            const base::CancelToken& cancel, bool is_incomplete, bool item_defaults_data,
                            bool apply_kind_support) {
  // Written as `completion_list_json` writes it: keys in byte order.
  CwWriter writer(lines, rope);
  std::string& out = writer.out();
  // A rough guess of 256 bytes per item to avoid repeated regrowth; longer text still fits, as the
  // string grows when needed.
  out.reserve(256 + items.size() * 256);
  const bool any = !items.empty();
  out += '{';
  // This piece carries its own trailing comma because isIncomplete always follows it; the later
  // optional piece starts with a comma for the same reason.
  if (any && item_defaults_data && apply_kind_support) out += R"("applyKind":{"data":2},)";
  out += is_incomplete ? R"("isIncomplete":true)" : R"("isIncomplete":false)";
  if (any && item_defaults_data)
    out += R"(,"itemDefaults":{"data":{"kind":"completion-list","provider":"vandrel","schemaVersion":1}})";
  out += R"(,"items":[)";
  bool first = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && i % 250 == 0 && cancel.is_cancelled()) continue;
    if (!first) out += ',';
    first = false;
    cw_write_item(writer, items[i], options);
  }
  out += "]}";
  // out refers to the writer's own buffer, so the writer must not be used after this move.
  return JsonBox::from_text(std::move(out));
}

JsonBox completion_answer_box(server::CompletionAnswer answer, const lifecycle::ClientCapabilities& caps,
                              const base::CancelToken& cancel) {
  // Offsets can only be turned into positions with a document, so its absence is settled before
  // anything is read from it.
  if (!answer.doc) return empty_completion_list_box();
  // The values are matched by position and are all bool, so their order must follow the members of
  // CompletionWireOptions; a swap would still compile.
  const CompletionWireOptions options{caps.completion_snippet_support, caps.completion_commit_characters_support,
                                      caps.completion_label_details_support};
  return completion_list_box(answer.doc->line_starts, answer.doc->rope, std::move(answer.items), options, cancel,
                             answer.is_incomplete, caps.completion_item_defaults_data,
                             caps.completion_apply_kind_support);
}

// resolve_completion_item takes its item by value, so the caller's JSON is copied and stays as it
// was.
JsonBox resolve_completion_item_box(const json& item, bool label_details_support) {
  return JsonBox(resolve_completion_item(item, label_details_support));
}

// Documentation already present ends the lookup, so on a resolved item the text added for a
// builtin takes precedence. Each member is checked for presence and type before it is read, and
// any mismatch gives no lookup rather than an error.
std::optional<CompletionPodLookup> completion_pod_lookup(const JsonBox& boxed) {
  if (!boxed) return std::nullopt;
  const json& item = *boxed;
  if (!item.is_object() || item.contains("documentation")) return std::nullopt;
  const auto kind = item.find("kind");
  const auto label = item.find("label");
  const auto data = item.find("data");
  if (kind != item.end() && kind->is_number_integer() && (kind->get<std::int64_t>() == 3 || kind->get<std::int64_t>() == 2) &&
      label != item.end() && label->is_string() && data != item.end() && data->is_object()) {
    const auto uri = data->find("uri");
    if (uri != data->end() && uri->is_string()) return CompletionPodLookup{label->get<std::string>(), uri->get<std::string>()};
  }
  return std::nullopt;
}

// Does nothing for an empty box and overwrites documentation already there. The boxed value should
// be an object, as it is for an item accepted by completion_pod_lookup, because the library throws
// when a string key is used on an array or scalar.
void set_completion_documentation(JsonBox& item, const std::string& markdown) {
  if (item) (*item)["documentation"] = json{{"kind", "markdown"}, {"value", markdown}};
}

} // namespace vandrel::lsp::protocol
