// The configuration state of a connection, driven the way the server drives
// it: project files at start, a configuration pull and its answer, pushed
// settings (both read from the client's JSON), module lookups from several
// threads.
#include "config/store/config_store.hpp"

#include "config/config_test_support.hpp"
#include "lsp/config/settings_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace vandrel::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LogCapture;
using testing::TempDir;
using testing::write_file;
using testing::write_script;
using Strings = std::vector<std::string>;
using Outcome = ConfigStore::AnswerOutcome;

// The editor's answer as the server hands it to the store.
Outcome answer_to(ConfigStore& store, std::int64_t id, const json* result, std::chrono::steady_clock::time_point now) {
  // The store gets the items when the value could be read as a list and nullopt otherwise. The
  // tests below see nullopt, from a null result or a JSON object, reported as Rejected.
  const auto items = lsp::JsonSettingsItems::read(result);
  return store.handle_configuration_response(id, items ? std::optional(items->items()) : std::nullopt, now);
}

ConfigStore::DidChangeOutcome push(ConfigStore& store, const json& section) {
  return store.apply_pushed_settings(lsp::JsonSettingsSection(section));
}

class Store : public ::testing::Test {
protected:
  // The callback captures this and reads env_ each time it is called, so it sees the environment
  // that the constructor body assigns after store_ has been built.
  Store()
      : store_([this] { return env_; }) {
    // PATH holds just the bin directory under tmp_, so a search through it finds the perl script a
    // test writes there and not an interpreter installed on the machine.
    env_ = Environment({{"PATH", (tmp_ / "bin").string()}});
  }
  // The folder's URI is built with the same prefix as uri(), with no trailing slash, so
  // uri("a/x.pl") falls inside the folder added as "a".
  void add_folder(const std::string& name) {
    const fs::path root = tmp_ / name;
    fs::create_directories(root);
    store_.with_folders([&](auto& folders) {
      folders.push_back(WorkspaceFolderState::make("file://" + root.string(), root.string()));
    });
  }
  std::string uri(const std::string& rel) const { return "file://" + (tmp_ / rel).string(); }

  // The order of these members matters: store_ holds a callback that reads env_, so it is declared
  // last, which means it is built after env_ and destroyed before it.
  TempDir tmp_;
  Environment env_;
  ConfigStore store_;
};

TEST_F(Store, ProjectFileAppliesToItsFolderOnly) {
  add_folder("a");
  add_folder("b");
  write_file(tmp_ / "a/.vandrel.toml", "[perl]\ninclude_paths = [\"src\"]\n[features]\ninlay_hints = true\n");
  write_file(tmp_ / "b/.vandrel.toml", "[features]\ninlay_hints = false\n");
  EXPECT_TRUE(store_.load_and_apply_project_config().empty());
  EXPECT_EQ(store_.config_for_doc(uri("a/x.pl"))->include_paths, Strings{"src"});
  // Folder b's file names no include paths, so b keeps the defaults and takes nothing from folder
  // a's "src".
  EXPECT_EQ(store_.config_for_doc(uri("b/x.pl"))->include_paths, WorkspaceConfig{}.include_paths);
  EXPECT_EQ(store_.workspace_config(), WorkspaceConfig{}); // never touched by project files
  EXPECT_FALSE(store_.server_config().inlay_hints_enabled); // the last folder wins

  // The table header is left unclosed, so this file no longer parses, while folder a's file is
  // still valid. That is why exactly one warning is expected.
  write_file(tmp_ / "b/.vandrel.toml", "[features\n");
  const auto warnings = store_.load_and_apply_project_config();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].type, MessageType::Warning);
  EXPECT_TRUE(warnings[0].text.starts_with("vandrel: .vandrel.toml has a syntax error: "));
  // Folder a's file was applied again; b's broken file changed nothing.
  EXPECT_TRUE(store_.server_config().inlay_hints_enabled);
  EXPECT_EQ(store_.config_for_doc(uri("b/x.pl"))->include_paths, WorkspaceConfig{}.include_paths);
}

TEST_F(Store, PullAnswerChangesWhatLaterRequestsSee) {
  add_folder("a");
  add_folder("b");
  // Drafting yields the folder URIs and the send time but registers nothing. The request counts as
  // pending once it is recorded under an id, here 5.
  const auto draft = store_.draft_configuration_request();
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->folder_uris, (Strings{uri("a"), uri("b")}));
  store_.record_configuration_request(5, *draft);

  // The first item is global and the rest follow the order of folder_uris. Folder a therefore gets
  // the timeout 7 and the path "A"; folder b has no item of its own and still gets 7 from the
  // global one.
  const json answer = json::parse(R"([{"workspace": {"resolutionTimeout": 7}}, {"workspace": {"includePaths": ["A"]}}])");
  // An unknown id must leave request 5 pending, since the next line still answers it.
  EXPECT_EQ(answer_to(store_, 99, &answer, draft->sent_at), Outcome::NotPending);
  // The age limit is inclusive: an answer exactly 30 seconds after sent_at is applied, while the
  // one at 31 seconds further down is stale.
  EXPECT_EQ(answer_to(store_, 5, &answer, draft->sent_at + std::chrono::seconds(30)),
            Outcome::Applied);
  EXPECT_EQ(store_.config_for_doc(uri("a/x.pl"))->include_paths, Strings{"A"});
  EXPECT_EQ(store_.config_for_doc(uri("b/x.pl"))->resolution_timeout_ms, 7u);
  EXPECT_EQ(store_.effective_inc_context_for_doc(uri("b/x.pl"), std::nullopt, std::nullopt)->resolution_timeout_ms, 7u);
  // Answers never reach the server-wide records.
  EXPECT_EQ(store_.workspace_config(), WorkspaceConfig{});
  // Applying the answer used up id 5, so a repeat of the same answer finds nothing pending.
  EXPECT_EQ(answer_to(store_, 5, &answer, draft->sent_at), Outcome::NotPending);

  // A newer request supersedes the older; a stale or malformed answer changes nothing.
  store_.record_configuration_request(6, *draft);
  store_.record_configuration_request(7, *draft);
  EXPECT_EQ(store_.pending_configuration_request_count(), 1u);
  EXPECT_EQ(answer_to(store_, 6, &answer, draft->sent_at), Outcome::NotPending);
  EXPECT_EQ(answer_to(store_, 7, &answer, draft->sent_at + std::chrono::seconds(31)),
            Outcome::Stale);
  // Each malformed answer needs a freshly recorded id, because an id that is not pending would
  // give NotPending before showing how the value is treated.
  store_.record_configuration_request(8, *draft);
  const json not_array = json::object();
  EXPECT_EQ(answer_to(store_, 8, &not_array, draft->sent_at), Outcome::Rejected);
  store_.record_configuration_request(9, *draft);
  EXPECT_EQ(answer_to(store_, 9, nullptr, draft->sent_at), Outcome::Rejected);
  EXPECT_EQ(store_.config_for_doc(uri("a/x.pl"))->include_paths, Strings{"A"});

  // With no folders there is nothing to ask the client about, so no draft is made.
  ConfigStore empty;
  EXPECT_FALSE(empty.draft_configuration_request());
}

TEST_F(Store, PushedSettingsReachEveryRecordAndTheAnswer) {
  add_folder("a");
  const json bare = json::parse(R"({"inlayHints": {"maxLength": 9}, "workspace": {"includePaths": ["A"]}})");
  const auto outcome = push(store_, bare);
  EXPECT_TRUE(outcome.settings_applied);
  // This push has no critic settings and the store still holds its defaults, so nothing differs.
  // The next push sends severity 5 against the default 3 and does count as a change.
  EXPECT_FALSE(outcome.critic_changed);
  EXPECT_EQ(store_.config_for_doc(uri("a/x.pl"))->include_paths, Strings{"A"});
  const json critic = json::parse(R"({"perlcritic": {"severity": 5}})");
  EXPECT_TRUE(push(store_, critic).critic_changed);

  // The second push did not mention inlay hints, and the server record keeps the 9 from the first.
  // Pushes accumulate in the server-wide records, unlike in the folders.
  EXPECT_EQ(store_.server_config().inlay_hints_max_length, 9u);
  EXPECT_EQ(store_.workspace_config().include_paths, Strings{"A"});
  // The folder was rebuilt by the second push, which named no include paths.
  EXPECT_EQ(store_.config_for_doc(uri("a/x.pl"))->include_paths, WorkspaceConfig{}.include_paths);
  EXPECT_EQ(store_.server_config().perlcritic_severity, 5);
}

TEST_F(Store, NoRootWarnsOnceAndResolvesNothing) {
  // The store has neither a folder nor a root path here, so the lookup returns no URI and carries
  // the warning for the client.
  auto first = store_.resolve_module_to_path_with_doc_at_offset("Foo", std::nullopt, uri("x.pl"), std::nullopt, {});
  EXPECT_FALSE(first.uri);
  ASSERT_TRUE(first.show_message);
  EXPECT_EQ(first.show_message->text, kNoWorkspaceRootWarning);
  auto second = store_.resolve_module_to_path_with_doc_at_offset("Foo", std::nullopt, uri("x.pl"), std::nullopt, {});
  EXPECT_FALSE(second.show_message);
  // Claiming returns false because the first lookup already took the single warning.
  EXPECT_FALSE(store_.claim_no_root_warning()); // shared with other lookups

  // A root path is enough for lookups to work without any folder. The document lies in no folder,
  // so the include paths set on the server-wide configuration are the ones searched.
  store_.set_root_path(tmp_.path().string());
  write_file(tmp_ / "lib/Foo.pm", "package Foo; 1;\n");
  store_.with_workspace_config([&](WorkspaceConfig& w) { w.include_paths = {(tmp_ / "lib").string()}; });
  EXPECT_EQ(store_.resolve_module_to_path_with_doc_at_offset("Foo", std::nullopt, uri("x.pl"), std::nullopt, {}).uri,
            uri("lib/Foo.pm"));
}

TEST_F(Store, ConcurrentLookupsProbeTheInterpreterOnce) {
  add_folder("a");
  const fs::path runs = tmp_ / "runs";
  // Each run of this fake interpreter appends the four bytes "run" plus a newline to the file, and
  // prints one include directory. The size of the file thus counts the probes.
  write_script(tmp_ / "bin/perl", "echo run >> '" + runs.string() + "'\nprintf '/opt/inc\\n'\n");
  const json settings = json::parse(R"({"workspace": {"useSystemInc": true}})");
  // The push turns the system include paths on both server-wide and in folder a, so both
  // configurations need a probe.
  push(store_, settings);

  std::vector<std::thread> threads;
  std::atomic<int> with_inc{0};
  for (int i = 0; i < 6; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and outlives them, as they are joined below.
    threads.emplace_back([&, i] {
      // Threads 0, 2 and 4 ask for a document in folder a; 1, 3 and 5 ask for one outside it,
      // which uses the server-wide configuration.
      const auto doc = i % 2 == 0 ? uri("a/x.pl") : uri("elsewhere/x.pl");
      const auto ctx = store_.effective_inc_context_for_doc(doc, "use lib 'x';\n", std::nullopt);
      // The probed directory is expected as the last entry, after whatever the document's own "use
      // lib" and the configuration contribute.
      if (ctx && !ctx->entries.empty() && ctx->entries.back().path == "/opt/inc") ++with_inc;
    });
  }
  // All threads must finish before the counter and the file are read. Two probes of four bytes
  // give the 8 checked below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(with_inc.load(), 6);
  // One probe for the folder's configuration, one for the server-wide one.
  EXPECT_EQ(fs::file_size(runs), 8u);
}

} // namespace
} // namespace vandrel::config
