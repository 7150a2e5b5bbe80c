// Template-like documents (Mojolicious .ep, Template Toolkit .tt/.tt2,
// Mason): stored but not parsed unless the editor says they are Perl.
#pragma once

#include <string_view>

namespace vandrel::documents {

// The URI's file name (before any "?" or "#") ends in .ep, .tt, .tt2 or
// .mason, letter case ignored; a name that is only the extension (".ep")
// does not count.
bool is_embedded_template_uri(std::string_view uri);

// The language identifiers under which a template-like document is parsed
// all the same: perl, perl5, mojolicious, perl-cpanfile, embedded-perl
// (ASCII letter case ignored).
bool is_perl_language_id(std::string_view language_id);

} // namespace vandrel::documents
