// Wire forms of a protocol position, range and location: plain records the
// protocol layer serialises ("line"/"character", "start"/"end", "uri"/"range").
// A WireLocation's URI is still plain text; to_protocol_location makes sure it
// is a syntactically valid URI before it goes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::base {

struct WirePosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0; // UTF-16 code units

  friend constexpr bool operator==(const WirePosition&, const WirePosition&) = default;
};

struct WireRange {
  WirePosition start;
  WirePosition end;

  friend constexpr bool operator==(const WireRange&, const WireRange&) = default;
};

struct WireLocation {
  std::string uri;
  WireRange range;

  friend bool operator==(const WireLocation&, const WireLocation&) = default;
};

// True when `text` is a URI by RFC 3986 syntax: a scheme, ':', an optional
// "//" authority, a path, and optional query and fragment, every other byte
// being an allowed ASCII character or a "%XX" escape.
bool is_valid_uri(std::string_view text);

// Stands in for a location URI that does not parse; itself a valid URI.
inline constexpr std::string_view kUnknownLocationUri = "file:///unknown";

// `uri` when it is valid, else kUnknownLocationUri.
std::string protocol_location_uri(std::string uri);

// The location as the protocol may carry it: the URI made valid as above, the
// range unchanged.
WireLocation to_protocol_location(WireLocation location);

} // namespace vandrel::base
