// Formatting answers as small edits: the runs of lines whose text changes,
// found by a line diff of the old and the new text. An editor applies the
// edits to its own copy, which may already hold an edit the server has not
// seen (a client that sends will-save before its last change): edits that
// leave every unchanged line alone cannot undo it, where one edit replacing
// the whole document would. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ide/format/formatting_types.hpp"

namespace vandrel::ide::format {

// Edits that turn `old_text` into `new_text`, one per run of changed lines,
// in text order; none when the texts are equal. Lines end at LF, CR LF or a
// lone CR, as the protocol counts them, and a line's break is part of it.
std::vector<FormatTextEdit> line_diff_edits(std::string_view old_text, std::string_view new_text);

// `text` with `edits` applied: ranges in lines cut at LF (a CR before the LF
// belongs to the break), UTF-16 columns, none overlapping another.
std::string apply_format_edits(std::string_view text, const std::vector<FormatTextEdit>& edits);

// The same change as `edits` made to `text`, as `line_diff_edits` gives it.
std::vector<FormatTextEdit> minimize_edits(std::string_view text, const std::vector<FormatTextEdit>& edits);

} // namespace vandrel::ide::format
