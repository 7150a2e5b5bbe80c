// Snippet text reduced to what a client without snippet support inserts.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::ide::completion {

// One left-to-right pass of the snippet grammar: "\$", "\}" and "\\" give the
// character, "${n:text}" its text (itself reduced), "$n" and "${n}" nothing;
// everything else stays as written.
std::string reduce_snippet_to_plain_text(std::string_view snippet);

} // namespace vandrel::ide::completion
