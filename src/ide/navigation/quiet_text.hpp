// Where a document holds no code: comments and POD (in the data section
// after `__END__`/`__DATA__` too, where AutoLoader keeps subs that are
// compiled all the same). A word there names nothing perl compiles, so
// definition answers it at once, without the file's symbols. Plain
// functions of the text and tree; safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel::parser {
class Node;
}

namespace vandrel::ide::navigation {

// Whether the byte at `offset` (or the word ending there) lies in a
// comment or POD. Read by the lexer from the start of the
// top-level statement at or before `offset` (the whole text without a
// tree), so the cost is that statement's, not the file's.
bool in_quiet_text(std::string_view text, const parser::Node* tree, std::size_t offset);

// Whether `offset` is in a comment or POD that no top-level statement of
// `tree` holds (between two statements, before the first, after the last):
// no declaration, use or call spans it, so nothing there has references.
bool outside_statements_in_quiet_text(std::string_view text, const parser::Node& tree, std::size_t offset);

} // namespace vandrel::ide::navigation
