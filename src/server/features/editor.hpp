// The editor features on the core: code lenses and their reference counts,
// document links, highlights, colours, selection ranges, linked editing,
// on-type formatting and inline values. Free functions over `const Core&`:
// each takes the open document's snapshot and runs its engine (ide/lens,
// ide/links, ide/editing) with no lock held. A document that is not open is
// `std::nullopt` where the protocol answers it apart from "nothing found".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire_location.hpp"
#include "ide/editing/colors.hpp"
#include "ide/editing/highlights.hpp"
#include "ide/editing/on_type.hpp"
#include "ide/lens/code_lens.hpp"
#include "ide/links/document_links.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server {

class Core;

// The lenses of an open document (from its tree, else from its text).
std::optional<std::vector<ide::lens::CodeLens>> code_lenses(const Core& core, const std::string& uri);

// How often `name` is used: the workspace index's count when it is ready;
// otherwise the open documents counted (by tree, else by text) until
// `budget` has passed since `start`, when the partial sum is returned.
std::uint64_t count_lens_references(const Core& core, std::string_view name, std::string_view kind,
                                    std::chrono::steady_clock::time_point start,
                                    std::chrono::steady_clock::duration budget);

std::optional<std::vector<ide::links::DocumentLink>> document_links(const Core& core, const std::string& uri);
// The file URI of `module` on the workspace's include path, or none.
std::optional<std::string> resolve_link_module(const Core& core, std::string_view module);

struct HighlightRange {
  base::WireRange range;
  ide::editing::HighlightKind kind;
};
// [] for a document not open or unparsed, a line past its end, or nothing
// under the cursor.
std::vector<HighlightRange> document_highlights(const Core& core, const PositionQuery& query);

std::optional<std::vector<ide::editing::ColorInformation>> document_colors(const Core& core, const std::string& uri);
// Whether the colour written at `range` may be replaced by another
// notation: not an escape sequence or a `Term::ANSIColor` word (a range
// that holds no detected colour may).
bool color_replaceable(const Core& core, const std::string& uri, const base::WireRange& range);

// Per position, the chain of ranges smallest first.
std::optional<std::vector<std::vector<base::WireRange>>> selection_ranges(
    const Core& core, const std::string& uri, const std::vector<base::WirePosition>& positions);

// The linked ranges at the position, empty when there are none.
std::optional<std::vector<base::WireRange>> linked_editing_ranges(const Core& core, const PositionQuery& query);

// The indentation edit after `trigger` on `line`; the inner none: no edit.
std::optional<std::optional<ide::editing::IndentEdit>> on_type_formatting(const Core& core, const std::string& uri,
                                                                          std::uint32_t line, char32_t trigger,
                                                                          const ide::editing::IndentOptions& options);

struct InlineValue {
  base::WireRange range;
  std::string name;
};
// The variables of `range` (its end exclusive; an empty range: its line),
// cut at `stopped` when given. [] for a document not open.
std::vector<InlineValue> inline_values(const Core& core, const std::string& uri, const base::WireRange& range,
                                       const std::optional<base::WirePosition>& stopped);

} // namespace vandrel::server
