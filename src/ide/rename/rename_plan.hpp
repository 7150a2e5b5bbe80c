// The rename planner: which edits rename the symbol at the cursor, in every
// file that uses it, or why there are none. Lexicals from the file's own
// scopes (`lexical_rename.hpp`); subs, methods and package variables from the
// references engine's sites, each narrowed to the name; packages through the
// module-rename planner over the files that load them. Byte edits and a
// reason label out; no JSON, no locks; the texts are the caller's snapshot.
#pragma once

#include "base/file_read.hpp"
#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }
namespace vandrel::semantic { class SymbolTable; }

namespace vandrel::ide::rename {

struct RenameTextEdit {
  std::size_t start = 0; // bytes of the file's text as planned
  std::size_t end = 0;
  base::WireRange range; // the same, in protocol positions
  std::string new_text;
};

struct RenameFileEdits {
  std::string uri;
  std::vector<RenameTextEdit> edits; // ascending, never overlapping
};

// How far the workspace index can be trusted for this request.
enum class RenameIndexState : std::uint8_t { Ready, NotReady, Absent, Stale };

struct RenameContext {
  navigation::NavigationDocument document;
  // `index` set only when the state is Ready.
  navigation::NavigationServices services;
  RenameIndexState index_state = RenameIndexState::Absent;
  std::string index_label; // why it is not ready, in the user's words
  // The current text of another document: the editor's unsaved copy when
  // open, else the index's, else the file on disk; none when unreadable.
  std::function<std::optional<std::string>(const std::string& uri)> text_of;
  // The folders files may be read from to tell whether compiled code a
  // module loads calls a sub by its name (the workspace's folders, the
  // document's include path), asked only for a sub of such a module; none
  // given: nothing is read.
  std::function<base::PathRoots()> library_roots;
};

enum class RenameStatus : std::uint8_t {
  Edits,         // `files` holds the edits
  NoSymbol,      // nothing renameable at the cursor: the answer is null
  Refused,       // a decision, not an error: an empty edit
  InvalidTarget, // the new name is refused (-32602)
  Ambiguous,     // the symbol's identity is not certain (-32602)
  IndexNotReady, // a workspace rename needs the whole index (-32803)
};

struct RenameOutcome {
  RenameStatus status = RenameStatus::NoSymbol;
  // The receipt's reason label ("same_file_lexical", "blocked_context", ...).
  std::string reason;
  std::string message; // the error's text, for the statuses that are errors
  std::string symbol;  // the token at the cursor
  std::vector<RenameFileEdits> files; // in URI order
  std::size_t edit_count() const;
};

// What the user is told when a rename is refused and the editor would
// otherwise apply an empty edit without a word: "Rename of '$x' refused:
// ...". None for the refusals that need no telling (the cursor in a string
// or comment, where prepareRename already answered nothing; the same name).
std::optional<std::string> refusal_text(const RenameOutcome& outcome);

struct PrepareRenameAnswer {
  std::string placeholder;
  std::size_t start = 0;
  std::size_t end = 0;
};

// What prepareRename shows: the token at the offset, or none.
std::optional<PrepareRenameAnswer> prepare_rename(std::string_view text, const parser::Node* tree, std::size_t offset);

RenameOutcome plan_rename(const RenameContext& context, std::size_t offset, std::string_view new_name);

} // namespace vandrel::ide::rename
