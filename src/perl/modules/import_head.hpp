// The head of a `use` or `require` line read from its text alone: which
// module it names, where that name stands, what kind of statement it is and
// the shape of its import list. Used where a full parse is not at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::perl {

enum class ImportHeadKind : std::uint8_t { Use = 0, Require = 1, UseParent = 2, UseBase = 3 };

enum class ImportListShape : std::uint8_t {
  Absent = 0,        // nothing follows the name
  Empty = 1,         // `()`
  Explicit = 2,      // anything else follows
  NotApplicable = 3, // `require`, `use parent`, `use base`
};

// Views into the line it was read from; the line must outlive it.
struct ModuleImportHead {
  std::string_view module; // for `require 'File.pm'` the text inside the quotes
  std::size_t start = 0;   // byte range of `module` in the line
  std::size_t end = 0;
  ImportHeadKind head_kind = ImportHeadKind::Use;
  ImportListShape import_list = ImportListShape::Absent;
  bool quoted = false; // `require` followed by a quoted file name
  friend bool operator==(const ModuleImportHead&, const ModuleImportHead&) = default;
};

struct TokenWithRange {
  std::string_view text;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TokenWithRange&, const TokenWithRange&) = default;
};

// The first run of characters that is not white space, `(`, `)` or `;`.
std::optional<TokenWithRange> first_token_with_range(std::string_view text);

// The head of one line, or none for anything but `use` and `require` (also
// `no`). For `use parent` / `use base` the module is the word itself.
std::optional<ModuleImportHead> parse_module_import_head(std::string_view line);

} // namespace vandrel::perl
