/*
 * Checks how different spellings of one document are brought to a single key. uri_key is compared
 * with fixed results for file URIs, Windows and UNC paths and other schemes; normalize_uri, the
 * path conversions and the list of variants follow. The tables also show where uri_key and
 * normalize_uri part ways.
 */
#include "base/uri_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using vandrel::base::normalize_uri;
using vandrel::base::uri_key;

// In a Windows path '#' belongs to the name and becomes %23, while in a URI it starts the fragment
// and stays. An escaped colon, as in c%3A, is left escaped. Texts that fit no known form, such as
// "\\server" without a share, come back unchanged.
TEST(UriKey, CanonicalKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  file:///home/u/lib/Foo.pm\n", "file:///home/u/lib/Foo.pm"},
      {"file://localhost/home/u/x.pl", "file:///home/u/x.pl"},
      {"file://[::1]/home/u/x.pl", "file:///home/u/x.pl"},
      {"file://127.0.0.1/home/u/x.pl", "file:///home/u/x.pl"},
      {"file://[::1]/a.pl?x=1#top", "file:///a.pl?x=1#top"},
      {"file:///C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"file:///C|/Work/App.pm", "file:///c:/Work/App.pm"},
      {"file://C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"file://localhost/C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"/C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"C:\\Work\\App.pm", "file:///c:/Work/App.pm"},
      {"C:\\My Docs\\a#b.pm", "file:///c:/My%20Docs/a%23b.pm"},
      {"C:", "c:"},
      {"\\\\server\\share\\lib\\A.pm", "file://server/share/lib/A.pm"},
      {"//server/share/lib/A.pm", "file://server/share/lib/A.pm"},
      {"\\\\server", "\\\\server"},
      {"file://server/share/x.pm", "file://server/share/x.pm"},
      {"/home/u/x.pl", "/home/u/x.pl"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"file:///home/u/My File.pm", "file:///home/u/My%20File.pm"},
      {"file:///home/u/../x.pm", "file:///home/x.pm"},
      {"FILE:///home/x", "file:///home/x"},
      {"file:///c%3A/x.pm", "file:///c%3A/x.pm"},
      {"", ""},
      {" \t\u2003", ""},
      {"HTTPS://Example.COM:443/a/./b/../c", "https://example.com/a/c"},
      {"vscode-notebook-cell:/home/n.ipynb#W0sZmlsZQ%3D%3D", "vscode-notebook-cell:/home/n.ipynb#W0sZmlsZQ%3D%3D"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(uri_key(in), want) << in;
}

TEST(UriKey, NormalizeUri) {
  // Unlike uri_key, this turns a plain absolute path into a file URI and keeps the capital drive
  // letter of a URI that is already well formed.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/x.pl", "file:///home/u/x.pl"},
      {"file:///C:/x.pm", "file:///C:/x.pm"},
      {"C:\\x.pm", "file:///c:/x.pm"},
      {"file://[::1]/home/x.pl", "file:///home/x.pl"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_uri(in), want) << in;
  // A relative path is resolved against the current directory, so the expected value can only be
  // built at run time.
  const auto cwd = std::filesystem::current_path().string();
  EXPECT_EQ(normalize_uri("lib/Foo.pm"), "file://" + cwd + "/lib/Foo.pm");
}

TEST(UriKey, PathConversions) {
  EXPECT_EQ(vandrel::base::fs_path_to_uri("/home/u/My File#1.pm").value(), "file:///home/u/My%20File%231.pm");
  EXPECT_EQ(vandrel::base::fs_path_to_uri("/").value(), "file:///");
  EXPECT_EQ(vandrel::base::source_path_from_uri_or_path(" /home/u/x.pl ")->string(), "/home/u/x.pl");
  EXPECT_EQ(vandrel::base::source_path_from_uri_or_path("file:///home/u/x.pl")->string(), "/home/u/x.pl");
}

// A lookup by any of these spellings has to find the document, and the escaped URI comes first in
// the list.
TEST(UriKey, VariantsCoverTheSpellingsOfOneDocument) {
  const auto v = vandrel::base::uri_key_variants("file:///home/u/My%20File.pm");
  for (const char* want : {"file:///home/u/My%20File.pm", "/home/u/My File.pm", "file:///home/u/My File.pm"}) {
    EXPECT_NE(std::find(v.begin(), v.end(), want), v.end()) << want;
  }
  EXPECT_EQ(v.front(), "file:///home/u/My%20File.pm");
  // Sorting a copy brings equal entries side by side, the only place adjacent_find looks, and
  // leaves the order of v alone.
  auto sorted = v;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no repeats";
}

} // namespace
