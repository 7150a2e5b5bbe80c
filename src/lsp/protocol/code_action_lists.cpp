// The list-wide steps of a code-action answer (see code_action_lists.hpp).
#include "lsp/protocol/code_action_lists.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace vandrel::lsp {

using nlohmann::json;

std::string_view code_action_kind_wire(ide::code_actions::CodeActionKind kind) {
  // Indexed by the enumerator's numeric value, so the order must follow the enum's declaration,
  // and a kind added there needs its entry here.
  static constexpr std::array<std::string_view, 9> kWire = {
      "quickfix", "refactor", "refactor.extract", "refactor.inline", "refactor.rewrite",
      "source",   "source.organizeImports", "source.fixAll", "source.modernize"};
  return kWire[static_cast<std::size_t>(kind)];
}

namespace {

// Serialised text makes any JSON value comparable as a string. A missing key gives an empty
// string, which no present value can produce: even an empty JSON string dumps as two quotes.
std::string action_compact(const json& action, const char* key) {
  if (!action.is_object()) return {};
  const auto it = action.find(key);
  return it == action.end() ? std::string() : it->dump();
}

} // namespace

// Keeps the first of equal actions and the order of the rest. Equality covers kind, title, edit
// and command only, so two actions that differ just in their diagnostics count as one.
void dedupe_code_actions(std::vector<ActionEntry>& actions) {
  // Two equal actions share their kind and title: only actions whose kind
  // and title come more than once have their edit and command written out
  // for the comparison (a generated test's command holds the whole test).
  std::map<std::pair<std::string, std::string>, std::size_t> named;
  std::vector<std::pair<std::string, std::string>> names;
  names.reserve(actions.size());
  for (const auto& entry : actions) {
    // names[i] belongs to actions[i]; one is pushed for every entry, non-objects included, to keep
    // the indexes aligned.
    names.emplace_back(action_compact(entry.action, "kind"), action_compact(entry.action, "title"));
    ++named[names.back()];
  }
  std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
  std::vector<ActionEntry> kept;
  kept.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const json& a = actions[i].action;
    if (named[names[i]] > 1) {
      // The names may be moved out because each index is visited once and the count map holds its
      // own copies.
      auto key = std::make_tuple(std::move(names[i].first), std::move(names[i].second), action_compact(a, "edit"),
                                 action_compact(a, "command"));
      if (!seen.insert(std::move(key)).second) continue;
    }
    kept.push_back(std::move(actions[i]));
  }
  actions = std::move(kept);
}

namespace {

// Start and end as line and character, the end exclusive. An empty range is an insertion point,
// which the overlap test treats separately.
struct FixAllRange {
  std::uint64_t sl = 0, sc = 0, el = 0, ec = 0;
  bool empty() const { return sl == el && sc == ec; }
};

bool fix_all_before(std::uint64_t l1, std::uint64_t c1, std::uint64_t l2, std::uint64_t c2) {
  return l1 < l2 || (l1 == l2 && c1 < c2);
}

// Ranges that only touch do not overlap: 0:0-0:5 and 0:5-0:8 pass, since 0:5 is not before 0:5. An
// insertion clashes only strictly inside a range, so one at 0:3 clashes with 0:0-0:5 and one at
// 0:5 does not. Two insertions never clash, even at the same point.
bool fix_all_overlap(const FixAllRange& a, const FixAllRange& b) {
  const auto tup = [](const FixAllRange& r) { return std::make_tuple(r.sl, r.sc, r.el, r.ec); };
  // Ordering the pair by start first leaves a single comparison: whether the later range starts
  // before the earlier one ends.
  const FixAllRange& f = tup(a) <= tup(b) ? a : b;
  const FixAllRange& s = tup(a) <= tup(b) ? b : a;
  if (f.empty() && s.empty()) return false;
  if (!f.empty() && !s.empty()) return fix_all_before(s.sl, s.sc, f.el, f.ec);
  const FixAllRange& point = f.empty() ? f : s;
  const FixAllRange& range = f.empty() ? s : f;
  return fix_all_before(range.sl, range.sc, point.sl, point.sc) && fix_all_before(point.sl, point.sc, range.el, range.ec);
}

std::optional<std::uint64_t> fix_all_unsigned_at(const json& v, const char* a, const char* b) {
  const auto ia = v.find(a);
  if (ia == v.end() || !ia->is_object()) return std::nullopt;
  const auto ib = ia->find(b);
  if (ib == ia->end() || !ib->is_number_integer()) return std::nullopt;
  // The JSON library stores integers as signed or unsigned depending on how the value was made, so
  // both are read; negatives and fractions give none.
  if (ib->is_number_unsigned()) return ib->get<std::uint64_t>();
  const auto n = ib->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<FixAllRange> fix_all_range_of(const json& edit) {
  if (!edit.is_object()) return std::nullopt;
  const auto r = edit.find("range");
  if (r == edit.end() || !r->is_object()) return std::nullopt;
  const auto sl = fix_all_unsigned_at(*r, "start", "line"), sc = fix_all_unsigned_at(*r, "start", "character");
  const auto el = fix_all_unsigned_at(*r, "end", "line"), ec = fix_all_unsigned_at(*r, "end", "character");
  if (!sl || !sc || !el || !ec) return std::nullopt;
  return FixAllRange{*sl, *sc, *el, *ec};
}

std::pair<bool, bool> fix_all_pragma_keys(const std::string& text) {
  if (text == "use strict;\n" || text == "\nuse strict;\n") return {true, false};
  if (text == "use warnings;\n" || text == "\nuse warnings;\n") return {false, true};
  if (text == "use strict;\nuse warnings;\n" || text == "use strict;\nuse warnings;\n\n" ||
      text == "\nuse strict;\nuse warnings;\n")
    return {true, true};
  return {false, false};
}

// The pointers lead into the action, which must stay unchanged while they are used. An array for
// this URI under `changes` wins, even an empty one; `documentChanges` is read only without it,
// gathering every entry for the URI.
std::vector<const json*> fix_all_edits_for(const json& action, const std::string& uri) {
  std::vector<const json*> out;
  const auto edit = action.find("edit");
  if (edit == action.end() || !edit->is_object()) return out;
  const auto changes = edit->find("changes");
  if (changes != edit->end() && changes->is_object()) {
    const auto mine = changes->find(uri);
    if (mine != changes->end() && mine->is_array()) {
      for (const auto& e : *mine) out.push_back(&e);
      return out;
    }
  }
  const auto doc_changes = edit->find("documentChanges");
  if (doc_changes != edit->end() && doc_changes->is_array()) {
    for (const auto& dc : *doc_changes) {
      if (!dc.is_object()) continue;
      const auto td = dc.find("textDocument");
      const auto es = dc.find("edits");
      if (td == dc.end() || !td->is_object() || es == dc.end() || !es->is_array()) continue;
      const auto u = td->find("uri");
      if (u == td->end() || !u->is_string() || u->get<std::string>() != uri) continue;
      for (const auto& e : *es) out.push_back(&e);
    }
  }
  return out;
}

} // namespace

// Merges greedily in list order, so an earlier action wins over a later one that conflicts with
// it. An action joins with all its edits not yet covered, or not at all.
std::optional<json> build_source_fix_all(const std::vector<ActionEntry>& actions, const std::string& uri) {
  std::set<std::string> seen_edits, seen_diagnostics, answered, titles;
  std::vector<FixAllRange> taken;
  json merged = json::array();
  json diagnostics = json::array();
  bool strict = false, warnings = false;
  for (const auto& entry : actions) {
    const json& a = entry.action;
    // The contains test must come first: indexing a const JSON object with a missing key is
    // undefined.
    if (!a.is_object() || !a.contains("kind") || a["kind"] != "quickfix" || !entry.preferred) continue;
    // Of the entries sharing a non-empty `answers` value only the first merged one counts; the
    // title test below does the same for titles.
    if (!entry.answers.empty() && answered.count(entry.answers)) continue;
    const std::string title = a.value("title", std::string());
    if (titles.count(title)) continue;
    const auto edits = fix_all_edits_for(a, uri);
    if (edits.empty()) continue;
    // Edits are staged here so that a later refusal of the action leaves the shared sets
    // untouched.
    struct Candidate {
      const json* edit;
      FixAllRange range;
      std::string key;
      std::pair<bool, bool> pragma;
    };
    std::vector<Candidate> candidates;
    bool complete = true, deletes = false;
    for (const json* e : edits) {
      const auto r = fix_all_range_of(*e);
      // One unreadable range rejects the whole action, as half a fix could break the code.
      if (!r) {
        complete = false;
        break;
      }
      const auto nt = e->find("newText");
      const std::string text = nt != e->end() && nt->is_string() ? nt->get<std::string>() : std::string();
      // A fix that deletes code is the editor's to take, one at a time.
      if (text.empty() && !r->empty()) deletes = true;
      const auto keys = fix_all_pragma_keys(text);
      if ((keys.first || keys.second) && (!keys.first || strict) && (!keys.second || warnings)) continue;
      std::string key = (*e)["range"].dump() + "|" + text;
      if (seen_edits.count(key)) continue;
      candidates.push_back({e, *r, std::move(key), keys});
    }
    if (!complete || deletes || candidates.empty()) continue;
    // Compared with the ranges of earlier actions only, not with this action's own edits.
    bool clash = false;
    for (const auto& c : candidates)
      for (const auto& t : taken)
        if (fix_all_overlap(c.range, t)) clash = true;
    if (clash) continue;
    for (const auto& c : candidates) {
      seen_edits.insert(c.key);
      taken.push_back(c.range);
      merged.push_back(*c.edit);
      strict = strict || c.pragma.first;
      warnings = warnings || c.pragma.second;
    }
    if (!entry.answers.empty()) answered.insert(entry.answers);
    titles.insert(title);
    if (const auto d = a.find("diagnostics"); d != a.end() && d->is_array()) {
      for (const auto& diag : *d) {
        // Diagnostics are told apart by code and range, so two merged fixes for the same one list
        // it once; a code that is not a string counts as empty.
        std::string key = diag.is_object() && diag.contains("code") && diag["code"].is_string()
                              ? diag["code"].get<std::string>()
                              : std::string();
        key += "|" + (diag.is_object() && diag.contains("range") ? diag["range"].dump() : std::string());
        if (seen_diagnostics.insert(key).second) diagnostics.push_back(diag);
      }
    }
  }
  // Counts edits, not actions: one action with two edits is enough, while two actions sharing a
  // single edit are not.
  if (merged.size() < 2) return std::nullopt;
  json out = {{"title", "Fix all auto-fixable issues"},
              {"kind", "source.fixAll"},
              {"isPreferred", true},
              {"edit", {{"changes", {{uri, merged}}}}}};
  if (!diagnostics.empty()) out["diagnostics"] = diagnostics;
  return out;
}

void convert_pragma_quickfix_edits_to_snippet_text_edits(std::vector<ActionEntry>& actions, const std::string& uri,
                                                         std::int32_t version) {
  for (auto& entry : actions) {
    json& a = entry.action;
    if (!a.is_object() || a.value("kind", json()) != "quickfix") continue;
    const json title = a.value("title", json());
    if (title != "Add use strict;" && title != "Add use warnings;" && title != "Add 'use strict' and 'use warnings'")
      continue;
    // The contains tests also keep operator[] from inserting null members into this mutable
    // action.
    const json* changes = a.contains("edit") && a["edit"].is_object() && a["edit"].contains("changes")
                              ? &a["edit"]["changes"]
                              : nullptr;
    if (!changes || !changes->is_object() || !changes->contains(uri)) continue;
    const json& list = (*changes)[uri];
    if (!list.is_array() || list.empty()) continue;
    json snippets = json::array();
    bool ok = true;
    for (const auto& e : list) {
      // One unusable edit leaves the action's original edit whole instead of converting part of
      // it.
      if (!e.is_object() || !e.contains("range") || !e.contains("newText") || !e["newText"].is_string()) {
        ok = false;
        break;
      }
      snippets.push_back({{"range", e["range"]}, {"snippet", {{"kind", "snippet"}, {"value", e["newText"]}}}});
    }
    if (!ok) continue;
    // This assignment destroys the object that `changes` and `list` refer to, so the snippets had
    // to be copied out first.
    a["edit"] = {{"documentChanges", json::array({{{"textDocument", {{"uri", uri}, {"version", version}}},
                                                    {"edits", snippets}}})}};
  }
}

// Leaves only integer tags equal to 1: [1, 2, "x"] becomes [1]. When none remain, or the client
// lacks tag support, the member goes entirely, so no empty array is sent.
void enforce_code_action_tags(json& a, bool tag_support) {
  if (!a.is_object() || !a.contains("tags")) return;
  if (!tag_support) {
    a.erase("tags");
    return;
  }
  json& tags = a["tags"];
  if (!tags.is_array()) {
    a.erase("tags");
    return;
  }
  json kept = json::array();
  for (const auto& t : tags)
    if (t.is_number_integer() && t.get<std::int64_t>() == 1) kept.push_back(t);
  if (kept.empty()) a.erase("tags");
  else tags = kept;
}

void enforce_code_action_tag_capabilities(std::vector<ActionEntry>& actions, bool tag_support) {
  for (auto& entry : actions) enforce_code_action_tags(entry.action, tag_support);
}

// Kinds nest by dots: a request for "refactor" admits "refactor.extract" but not "refactoring",
// because the character after the prefix must be a dot. An empty list or an empty string in it
// admits every kind.
bool code_action_kind_requested(std::string_view kind, const std::vector<std::string>& only) {
  if (only.empty()) return true;
  for (const auto& r : only) {
    if (r.empty() || kind == r) return true;
    if (kind.size() > r.size() && kind.substr(0, r.size()) == r && kind[r.size()] == '.') return true;
  }
  return false;
}

// Without a filter even actions lacking a kind stay; with one, an entry with no string kind is
// removed, whatever was requested.
void retain_requested_code_action_kinds(std::vector<ActionEntry>& actions, const std::vector<std::string>& only) {
  if (only.empty()) return;
  std::erase_if(actions, [&](const ActionEntry& e) {
    const json& a = e.action;
    if (!a.is_object()) return true;
    const auto k = a.find("kind");
    return k == a.end() || !k->is_string() || !code_action_kind_requested(k->get_ref<const std::string&>(), only);
  });
}

} // namespace vandrel::lsp
