/*
 * Checks which strings count as valid URIs, and that turning a wire location into a protocol
 * location replaces an invalid URI with a fixed placeholder while the range stays as it was.
 */
#include "base/wire_location.hpp"

#include <gtest/gtest.h>

namespace vandrel::base {
namespace {

TEST(WireLocation, UriSyntax) {
  // Escaped colons, as in List%3A%3AUtil, stay part of the host name; the same name with raw
  // colons is in the invalid table, since a raw colon starts a port.
  const char* valid[] = {
    "file:///home/u/lib/Foo.pm",
    "file:///c%3A/Users/x/a%20b.pl",
    "file://localhost/tmp/x.pl",
    "untitled:Untitled-1",
    "perldoc://List%3A%3AUtil",
    "http://127.0.0.1:8080/0?q=1#frag",
    "http://[::1]/x",
    "http://user:pw@host.example/p",
    "about:blank",
    "urn:vandrel:unknown",
    "file:///",
  };
  for (const char* uri : valid) EXPECT_TRUE(is_valid_uri(uri)) << uri;
  const char* invalid[] = {
    "",
    "/home/u/Foo.pm",          // a path, no scheme
    "C:\\work\\Foo.pm",
    "1abc:x",
    "file:///a b.pl",          // space must be escaped
    "file:///a%2.pl",          // broken escape
    "file:///a%",
    "file:///caf\xC3\xA9.pl",  // raw non-ASCII
    "http://host:80a/x",
    "http://[zz]/x",
    "http://a b/x",
    "file:///x#a#b",
    "perldoc://List::Util",    // the authority's port must be digits
  };
  for (const char* uri : invalid) EXPECT_FALSE(is_valid_uri(uri)) << uri;
}

TEST(WireLocation, ToProtocolLocationKeepsRangeAndRepairsUri) {
  const WireRange range{{3, 4}, {5, 6}};
  const auto kept = to_protocol_location({"file:///tmp/a.pl", range});
  EXPECT_EQ(kept.uri, "file:///tmp/a.pl");
  EXPECT_EQ(kept.range, range);

  const auto repaired = to_protocol_location({"not a uri", range});
  EXPECT_EQ(repaired.uri, "file:///unknown");
  EXPECT_EQ(repaired.range, range);
  // The placeholder has to pass the same check, or the repair would itself produce an invalid
  // location.
  EXPECT_TRUE(is_valid_uri(kUnknownLocationUri));
}

} // namespace
} // namespace vandrel::base
