// Names a file stands for when it is deleted or renamed: the module name its
// location implies, and a short display name for messages. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::workspace {

// lib/Foo/Bar.pm -> Foo::Bar (after the last "/lib/"), bin/script.pl ->
// script, t/test.t -> test.t; empty for a text that is neither a
// convertible file URI nor contains "file://".
std::string path_to_module_name(std::string_view uri);

// The last path segment of a URL (still percent-encoded), else the text.
std::string short_uri(std::string_view uri);

} // namespace vandrel::workspace
