// The editor features on the core's snapshots (see editor.hpp).
#include "server/features/editor.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/uri_key.hpp"
#include "documents/document_snapshot.hpp"
#include "ide/editing/inline_values.hpp"
#include "ide/editing/line_positions.hpp"
#include "ide/editing/linked_editing.hpp"
#include "ide/editing/selection_ranges.hpp"
#include "server/core.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

constexpr std::string_view kMiscLog = "[vandrel::runtime::language::misc] ";

// Requests carry a line and a UTF-16 column, while the engines work on offsets into the text. The
// line table and the text come from the same snapshot, so an edit made meanwhile cannot skew the
// result.
std::size_t offset_of(const documents::DocumentSnapshot& doc, const base::WirePosition& p) {
  return doc.line_starts.position_to_offset(doc.text, p.line, p.character);
}

FeatureError not_open(const std::string& uri) {
  return FeatureError{FeatureErrorKind::InvalidRequest, "Document not open: " + uri};
}

} // namespace

// Lenses come back uncounted unless `counted` is set; the editor then has each one resolved later
// through `resolve_code_lens`, which counts the same way.
std::optional<std::vector<ide::lens::CodeLens>> code_lenses(const Core& core, const CodeLensQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc) return std::nullopt;
  auto lenses = doc->ast ? ide::lens::tree_code_lenses(doc->text, query.uri, *doc->ast)
                         : ide::lens::text_code_lenses(doc->text, query.uri);
  // The cut comes before the counting, so lenses that are dropped use up none of the budget.
  if (lenses.size() > query.cap) {
    spdlog::debug("{}CodeLens: capping from={} to={}", kMiscLog, lenses.size(), query.cap);
    lenses.resize(query.cap);
  }
  if (!query.counted) return lenses;
  // One start time serves the whole loop. With a budget of 200 ms and 150 ms spent on the first
  // lens, the second has 50 ms left. Once it is used up, a ready index still gives real counts,
  // but the scan of open documents stops at its first check and gives 0.
  const auto start = std::chrono::steady_clock::now();
  for (auto& lens : lenses) {
    // `data` is dereferenced below for the name and kind to count, so a lens without it has to be
    // skipped here.
    if (lens.command || !lens.data) continue;
    lens = ide::lens::resolve_code_lens(
        lens, count_lens_references(core, lens.data->name, lens.data->kind, start, query.budget));
  }
  return lenses;
}

ide::lens::CodeLens resolve_code_lens(const Core& core, const ide::lens::CodeLens& lens,
                                      std::chrono::steady_clock::duration budget) {
  if (lens.command || !lens.data) return lens;
  // The clock starts here, so a lens resolved on its own has the full budget, unlike those counted
  // together in `code_lenses`.
  const auto start = std::chrono::steady_clock::now();
  return ide::lens::resolve_code_lens(lens,
                                     count_lens_references(core, lens.data->name, lens.data->kind, start, budget));
}

// The index is asked by name alone; `kind` matters only to the scan of open documents that stands
// in for it.
std::uint64_t count_lens_references(const Core& core, std::string_view name, std::string_view kind,
                                    std::chrono::steady_clock::time_point start,
                                    std::chrono::steady_clock::duration budget) {
  if (const auto& coordinator = core.index_coordinator()) {
    // A building index is waited for within what is left of the budget,
    // so the counts of one answer never wait longer than it together.
    const auto left = budget - (std::chrono::steady_clock::now() - start);
    // A spent budget skips only the wait. The readiness check after it still runs, so a finished
    // index answers however late the call is.
    if (left > std::chrono::steady_clock::duration::zero())
      coordinator->wait_for_index_ready_if_building(std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (coordinator->is_ready()) return coordinator->index().count_usages(name);
  }
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (const auto& key : core.open_document_keys()) {
    // The clock is read before documents 0, 10, 20 and so on, which keeps the check cheap but lets
    // a scan overrun by up to ten documents. As 0 is included, a budget already spent returns 0
    // without scanning.
    if (i % 10 == 0 && std::chrono::steady_clock::now() - start >= budget) {
      spdlog::debug("{}CodeLensResolve: deadline exceeded, returning partial scanned={} count={}", kMiscLog, i, sum);
      return sum;
    }
    ++i;
    // The keys were listed before this call, so a key without a snapshot is passed over; it still
    // counts towards `scanned`.
    const auto doc = core.snapshot(key);
    if (!doc) continue;
    sum += doc->ast ? ide::lens::count_tree_references(*doc->ast, name, kind)
                    : ide::lens::count_text_references(doc->text, name, kind);
  }
  return sum;
}

FeatureResult<std::vector<ide::links::DocumentLink>> document_links(const Core& core, const std::string& uri) {
  const auto doc = core.snapshot(uri);
  if (!doc) return base::Err(not_open(uri));
  return ide::links::compute_links(uri, doc->text);
}

std::optional<std::string> resolve_link_target(const Core& core, const LinkTargetQuery& query) {
  using Kind = LinkTargetQuery::Kind;
  switch (query.kind) {
    case Kind::Url: return query.url;
    case Kind::File: {
      // A link is followed only to a file that is there: a path that names
      // nothing (perl would look for it on @INC, not beside the document)
      // gets no target rather than an editor tab on a missing file.
      auto target = ide::links::resolve_file_link_target(query.base_uri,
                                                         ide::links::normalize_document_link_file_path(query.path));
      if (!target) return std::nullopt;
      const auto path = base::source_path_from_uri_or_path(*target);
      std::error_code ec;
      // The `error_code` overload reports a failed lookup as "not a regular file" instead of
      // throwing. Directories are turned down too, while a target that does not convert to a path
      // is returned unchecked.
      if (path && !std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
      return target;
    }
    case Kind::Module:
      // A module file that can be resolved wins; the documentation page is only the fallback, so
      // this case always gives a target.
      if (auto file = core.resolve_module_uri(query.module, "", "", 0)) return file;
      return ide::links::module_documentation_url(query.module);
    case Kind::PodSection: return ide::links::pod_section_target(query.base_uri, query.section);
  }
  return std::nullopt;
}

std::vector<HighlightRange> document_highlights(const Core& core, const PositionQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc || !doc->ast) return {};
  const ide::editing::LinePositions lines(doc->text);
  // Checked before the position is converted, so a line past the end never becomes an offset.
  if (query.position.line >= lines.line_count()) return {};
  const std::size_t offset = offset_of(*doc, query.position);
  // The table of this very tree when its background build is done.
  const auto semantics = core.document_semantics(query.uri);
  // The semantics may belong to an earlier parse, whose offsets would not fit this text, so the
  // trees are compared by identity. `table` points into `semantics`, which must stay alive until
  // the loop ends.
  const semantic::SymbolTable* table =
      semantics && semantics->tree.get() == doc->ast.get() ? &semantics->table : nullptr;
  std::vector<HighlightRange> out;
  for (const auto& h : ide::editing::document_highlights(doc->text, *doc->ast, offset, table))
    out.push_back({lines.range(h.start, h.end), h.kind});
  return out;
}

FeatureResult<std::vector<ide::editing::ColorInformation>> document_colors(const Core& core, const std::string& uri) {
  const auto doc = core.snapshot(uri);
  if (!doc) return base::Err(FeatureError{FeatureErrorKind::InvalidParams, "Document not found: " + uri});
  return ide::editing::detect_colors(doc->text);
}

std::vector<std::string> color_presentations(const Core& core, const ColorPresentationQuery& query) {
  // Without both a URI and a range there is nothing to look up, and the colour is presented in all
  // its notations.
  const auto doc = query.uri && query.range ? core.snapshot(*query.uri) : nullptr;
  if (doc) {
    // Colours are detected afresh and matched by exact range. A match in another notation than hex
    // or named gives an empty list; no match, as after an edit moved the colour, falls through to
    // the presentations.
    for (const auto& c : ide::editing::detect_colors(doc->text)) {
      if (c.range != *query.range) continue;
      if (c.notation != ide::editing::ColorNotation::Hex && c.notation != ide::editing::ColorNotation::Named) return {};
      break;
    }
  }
  return ide::editing::color_to_presentations(query.color);
}

FeatureResult<std::vector<std::vector<base::WireRange>>> selection_ranges(const Core& core,
                                                                          const SelectionRangeQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc) return base::Err(not_open(query.uri));
  const ide::editing::LinePositions lines(doc->text);
  std::vector<std::vector<base::WireRange>> out;
  // Each position adds one chain, even an empty one, so the answer lines up with `query.positions`
  // by index.
  for (const auto& p : query.positions) {
    std::vector<base::WireRange> chain;
    for (const auto& [s, e] : ide::editing::selection_chain(doc->text, offset_of(*doc, p))) {
      const auto r = lines.range(s, e);
      // Neighbouring steps that cover the same range are merged: (4,9), (4,9), (0,12) becomes two
      // ranges, so each expansion visibly grows the selection.
      if (chain.empty() || chain.back() != r) chain.push_back(r);
    }
    out.push_back(std::move(chain));
  }
  return out;
}

std::optional<std::vector<base::WireRange>> linked_editing_ranges(const Core& core, const PositionQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc) return std::nullopt;
  const ide::editing::LinePositions lines(doc->text);
  std::vector<base::WireRange> out;
  for (const auto& [s, e] : ide::editing::linked_editing_ranges(doc->text, offset_of(*doc, query.position)))
    out.push_back(lines.range(s, e));
  return out;
}

FeatureResult<std::optional<ide::editing::IndentEdit>> on_type_formatting(const Core& core,
                                                                          const OnTypeFormattingQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc) return base::Err(not_open(query.uri));
  // Only the line of the position reaches the engine; the column is not used.
  return ide::editing::on_type_edit(doc->text, query.position.line, query.trigger, query.options);
}

std::vector<InlineValue> inline_values(const Core& core, const InlineValueQuery& query) {
  const auto doc = core.snapshot(query.uri);
  if (!doc) return {};
  const auto& range = query.range;
  const std::size_t from = offset_of(*doc, range.start);
  std::size_t to = offset_of(*doc, range.end);
  // An empty range asks for its line.
  if (to <= from)
    to = range.start.line == UINT32_MAX ? doc->text.size() : offset_of(*doc, {range.start.line + 1, 0});
  // Applied after the widening above, so that end is cut as well; `min` keeps a stop beyond the
  // range from extending it.
  if (query.stopped) to = std::min(to, offset_of(*doc, *query.stopped));
  const ide::editing::LinePositions lines(doc->text);
  std::vector<InlineValue> out;
  for (auto& v : ide::editing::inline_variables(doc->text, from, to))
    out.push_back({lines.range(v.start, v.end), std::move(v.name)});
  return out;
}

} // namespace vandrel::server
