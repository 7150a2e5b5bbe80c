// The JSON of the editor features: code lenses (written, and read back by
// `codeLens/resolve`), document links, highlights, colours and their
// presentations, selection ranges, linked editing ranges, on-type edits and
// inline values. Pure functions; objects are written with sorted keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wire_location.hpp"
#include "server/features/editor.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json code_lens_json(const ide::lens::CodeLens& lens);
// [] for a document not open.
nlohmann::json code_lenses_json(const std::optional<std::vector<ide::lens::CodeLens>>& lenses);

// A lens as `codeLens/resolve` reads it: a JSON object ("range" required;
// "command" and "data" optional, null as absent) or an array [range,
// command, data]. None when it does not read as a lens.
struct ReadCodeLens {
  ide::lens::CodeLens lens; // its data read leniently (name "", kind "unknown")
  bool has_command = false;
  bool has_data = false;
};
std::optional<ReadCodeLens> read_code_lens(const nlohmann::json* params);
// A range as an object {"start", "end"} or an array [start, end], each
// position {"line", "character"} or [line, character]; none otherwise.
std::optional<base::WireRange> read_range_or_pair(const nlohmann::json& value);

nlohmann::json document_link_json(const ide::links::DocumentLink& link);
nlohmann::json document_links_json(const std::vector<ide::links::DocumentLink>& links);
// The link the editor sent, with "target" set when one was found.
nlohmann::json resolved_link_json(const nlohmann::json& link, const std::optional<std::string>& target);
nlohmann::json highlights_json(const std::vector<server::HighlightRange>& highlights);
nlohmann::json color_information_json(const std::vector<ide::editing::ColorInformation>& colors);
// Each label with its text edit over `range` (none without a range: the
// editor then inserts the label where its picker stands).
nlohmann::json color_presentations_json(const std::vector<std::string>& labels,
                                        const std::optional<base::WireRange>& range);
// Each chain as nested `SelectionRange`s, the smallest outermost in JSON.
nlohmann::json selection_ranges_json(const std::vector<std::vector<base::WireRange>>& chains);
// {"ranges": [...]}, or null for none.
nlohmann::json linked_editing_json(const std::vector<base::WireRange>& ranges);
nlohmann::json linked_editing_json(const std::optional<std::vector<base::WireRange>>& ranges); // null for none
nlohmann::json indent_edits_json(const std::optional<ide::editing::IndentEdit>& edit);
nlohmann::json inline_values_json(const std::vector<server::InlineValue>& values);

} // namespace vandrel::lsp::protocol
