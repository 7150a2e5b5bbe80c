// The editor features on the core: code lenses and their reference counts,
// document links, highlights, colours, selection ranges, linked editing,
// on-type formatting and inline values. Free functions over `const Core&`:
// each takes the open document's snapshot and runs its engine (ide/lens,
// ide/links, ide/editing) with no lock held. A document that is not open is
// an error or `std::nullopt` where the protocol answers it apart from
// "nothing found".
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

// The lenses of an open document (from its tree, else from its text), at
// most `cap`; `counted`: each lens's reference count resolved now, all of
// them within one `budget`, instead of when the editor asks.
struct CodeLensQuery {
  std::string uri;
  std::size_t cap = 0;
  bool counted = false;
  std::chrono::steady_clock::duration budget{};
};
std::optional<std::vector<ide::lens::CodeLens>> code_lenses(const Core& core, const CodeLensQuery& query);
// The lens with its reference count resolved within `budget`; a lens that
// already has its command, or has no data to count, unchanged.
ide::lens::CodeLens resolve_code_lens(const Core& core, const ide::lens::CodeLens& lens,
                                      std::chrono::steady_clock::duration budget);

// How often `name` is used: the workspace index's count when it is ready;
// otherwise the open documents counted (by tree, else by text) until
// `budget` has passed since `start`, when the partial sum is returned.
std::uint64_t count_lens_references(const Core& core, std::string_view name, std::string_view kind,
                                    std::chrono::steady_clock::time_point start,
                                    std::chrono::steady_clock::duration budget);

// A document that is not open is `InvalidRequest` "Document not open: URI".
FeatureResult<std::vector<ide::links::DocumentLink>> document_links(const Core& core, const std::string& uri);

// What `documentLink/resolve` is asked to point at, as its "data" named it
// (the protocol side has checked each part is well formed).
struct LinkTargetQuery {
  enum class Kind : std::uint8_t { Url, File, Module, PodSection };
  Kind kind = Kind::Url;
  std::optional<std::string> url; // Url: none leaves the link without a target
  std::string path;               // File
  std::string module;             // Module, as written
  std::string section;            // PodSection
  std::string base_uri;           // File and PodSection
};
// The link's target: a URL as given, a file beside the base, a module's
// file on the workspace's include path (else its documentation page), a
// POD section's anchor.
std::optional<std::string> resolve_link_target(const Core& core, const LinkTargetQuery& query);

struct HighlightRange {
  base::WireRange range;
  ide::editing::HighlightKind kind;
};
// [] for a document not open or unparsed, a line past its end, or nothing
// under the cursor.
std::vector<HighlightRange> document_highlights(const Core& core, const PositionQuery& query);

// A document that is not open is `InvalidParams` "Document not found: URI".
FeatureResult<std::vector<ide::editing::ColorInformation>> document_colors(const Core& core, const std::string& uri);

struct ColorPresentationQuery {
  ide::editing::Color color;
  std::optional<std::string> uri;
  std::optional<base::WireRange> range; // the picked colour's
};
// The notations of the colour; none where the picked range holds a colour
// written as an escape sequence or a `Term::ANSIColor` word (no other
// notation keeps that code valid).
std::vector<std::string> color_presentations(const Core& core, const ColorPresentationQuery& query);

// Per position, the chain of ranges smallest first. A document that is not
// open is `InvalidRequest` "Document not open: URI".
struct SelectionRangeQuery {
  std::string uri;
  std::vector<base::WirePosition> positions;
};
FeatureResult<std::vector<std::vector<base::WireRange>>> selection_ranges(const Core& core,
                                                                          const SelectionRangeQuery& query);

// The linked ranges at the position, empty when there are none.
std::optional<std::vector<base::WireRange>> linked_editing_ranges(const Core& core, const PositionQuery& query);

// The indentation edit after `trigger` typed at `position`; none: no edit.
// A document that is not open is `InvalidRequest` "Document not open: URI".
struct OnTypeFormattingQuery {
  std::string uri;
  base::WirePosition position;
  char32_t trigger = U'\n';
  ide::editing::IndentOptions options;
};
FeatureResult<std::optional<ide::editing::IndentEdit>> on_type_formatting(const Core& core,
                                                                          const OnTypeFormattingQuery& query);

struct InlineValue {
  base::WireRange range;
  std::string name;
};
// The variables of `range` (its end exclusive; an empty range: its line),
// cut at `stopped` when given. [] for a document not open.
struct InlineValueQuery {
  std::string uri;
  base::WireRange range;
  std::optional<base::WirePosition> stopped;
};
std::vector<InlineValue> inline_values(const Core& core, const InlineValueQuery& query);

} // namespace vandrel::server
