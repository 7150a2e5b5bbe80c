// The list-wide steps of a code-action answer, on protocol JSON: kind wire
// strings, de-duplication by canonical JSON, the source fix-all, the pragma
// fixes as snippet edits, the client's tag support and the kind filter.
// Each entry keeps beside its JSON what the fix-all needs and the wire does
// not carry: whether it is its producer's preferred fix, and which
// diagnostic it answers.
// Free functions over the request's own list; no state, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/features/code_actions.hpp"

namespace vandrel::lsp {

struct ActionEntry {
  nlohmann::json action;
  bool preferred = false;
  // "code|start-end" of the answered diagnostic; empty when none.
  std::string answers;
};

std::string_view code_action_kind_wire(ide::code_actions::CodeActionKind kind);

// Keeps the first of every group of actions equal in kind, title, edit and
// command (compared as compact JSON, objects ordered by key).
void dedupe_code_actions(std::vector<ActionEntry>& actions);

// One "source.fixAll" action applying, together, the preferred quick fix of
// each diagnostic: never two fixes of one diagnostic or of one title,
// never one that deletes code, never a pragma twice, never overlapping
// edits. None when fewer than two edits would be merged.
std::optional<nlohmann::json> build_source_fix_all(const std::vector<ActionEntry>& actions, const std::string& uri);

// The pragma quick fixes as snippet edits of the document at `version`.
void convert_pragma_quickfix_edits_to_snippet_text_edits(std::vector<ActionEntry>& actions, const std::string& uri,
                                                         std::int32_t version);

// "tags" filtered to 1 for a client that declared it, else removed.
void enforce_code_action_tag_capabilities(std::vector<ActionEntry>& actions, bool tag_support);
void enforce_code_action_tags(nlohmann::json& action, bool tag_support);

// Keeps the actions whose kind some requested kind matches ("refactor"
// matches "refactor.extract"); every action when none is requested.
void retain_requested_code_action_kinds(std::vector<ActionEntry>& actions, const std::vector<std::string>& only);
// Whether the filter above keeps an action of kind `kind`.
bool code_action_kind_requested(std::string_view kind, const std::vector<std::string>& only);

} // namespace vandrel::lsp
