// Where a test finds its data, the built server and the recorded
// conversations. The paths are absolute, so they are defined once per test
// binary in a small generated source instead of on every test source's
// command line: the other objects then hold no path of this checkout, and
// the compiler cache shares them between clones in different folders.
#pragma once

namespace vandrel::test::paths {

extern const char test_data[];      // tests/<layer>/data of this binary
extern const char server_binary[];  // the built `vandrel`
extern const char conversations[];  // tests/lsp/conversations

}  // namespace vandrel::test::paths

#define VANDREL_TEST_DATA (::vandrel::test::paths::test_data)
#define VANDREL_BINARY (::vandrel::test::paths::server_binary)
#define VANDREL_CONVERSATIONS (::vandrel::test::paths::conversations)
