// The core's test calls: discovery over an open document's tree, and runs
// of the test file an open document or a test id names. The document is
// looked up by its URI key (any spelling of the same file finds it); the
// run itself holds no lock and blocks while the test runs (30 seconds at
// most; a set `cancel` kills it).
#pragma once

#include <string_view>
#include <vector>

#include "base/cancel_token.hpp"
#include "ide/testing/tap.hpp"
#include "ide/testing/test_discovery.hpp"

namespace vandrel::server {

class Core;

struct LiveTestRun {
  enum class Outcome : std::uint8_t { Ran, InvalidId, DocumentNotFound };
  Outcome outcome = Outcome::Ran;
  std::vector<ide::testing::TestResult> results;
};

// A test id ("URI::name"): the document it names must be open; the whole
// file runs.
LiveTestRun run_test(const Core& core, std::string_view test_id, const base::CancelToken& cancel);
// The open document's whole file.
LiveTestRun run_test_file(const Core& core, std::string_view uri, const base::CancelToken& cancel);

// The items the editor's test explorer lists for an open document; empty
// when it is not open or has no tree.
std::vector<ide::testing::TestItem> discover_tests(const Core& core, std::string_view uri);

} // namespace vandrel::server
