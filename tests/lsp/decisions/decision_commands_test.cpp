// The three explanation commands against a live server: a workspace in a
// temporary folder with a module under lib/, PERL5LIB unset.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/cancel_token.hpp"
#include "base/md5.hpp"
#include "config/store/config_store.hpp"
#include "lsp/decisions/decision_commands.hpp"
#include "lsp/decisions/workspace_fingerprint.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/transport/outbound.hpp"
#include "lsp/navigation/nav_messages.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using nav_messages::request;

// Runs the explanation commands against an LspServer living in the test's own process, with no
// transport behind it. The constructor writes one module, performs the initialize handshake and
// switches the system @INC off. Tests then send opens, hovers or pulls so that the server records
// something, and call a command function directly through run() or value(). The answers are thus
// built from server state left by earlier requests, which makes the order of the calls in a test
// part of what it checks.
struct Workspace {
  test_support::TempDir dir{"vandrel-decisions"};
  std::shared_ptr<LspServer> server;

  explicit Workspace(std::vector<std::string> folders = {}) {
    ::unsetenv("PERL5LIB");
    // Written before the handshake, so the module is on disk by the time the server learns of the
    // folder.
    dir.write("lib/Foo/Bar.pm", "package Foo::Bar;\nsub baz { 1 }\n1;\n");
    RuntimeTuning tuning;
    // Indexing at startup and the diagnostic delay are both turned off, which keeps background
    // work and waiting from blurring what a test's own requests cause.
    tuning.eager_workspace_indexing = false;
    tuning.diagnostic_debounce_ms = 0;
    server = std::make_shared<LspServer>(tuning, closed_outbound_sender(), std::nullopt);
    // The default folder has to be filled in here, in the body, because its URI comes from the
    // temporary directory the fixture owns.
    if (folders.empty()) folders.push_back(dir.uri());
    json wf = json::array();
    for (const auto& f : folders) wf.push_back({{"uri", f}, {"name", "ws"}});
    server->handle_request(request(0, "initialize", json{{"capabilities", json::object()}, {"workspaceFolders", wf}}));
    // No id makes this a notification; it must follow the initialize request, as the protocol
    // orders.
    server->handle_request(request(std::nullopt, "initialized", std::nullopt));
    // Done after the handshake, on the live config. With the system @INC in play, the outcome of a
    // lookup would depend on the Perl installed on the machine.
    server->config->with_workspace_config([](config::WorkspaceConfig& c) { c.use_system_inc = false; });
  }

  // Gives back the outcome unchecked, for tests that expect a refusal. Each call gets its own
  // request context and a fresh cancel token.
  HandlerOutcome run(HandlerOutcome (*command)(RequestContext&, const json&), const json& arguments) {
    RequestContext ctx(*server, nullptr, base::CancelToken());
    return command(ctx, arguments);
  }
  // For calls that should succeed. ASSERT macros need a void function, so a wrong kind is reported
  // with EXPECT and the caller gets a null value to go on with.
  json value(HandlerOutcome (*command)(RequestContext&, const json&), const json& arguments) {
    HandlerOutcome out = run(command, arguments);
    EXPECT_EQ(out.kind, HandlerOutcome::Kind::Value) << out.error.message << " for " << arguments.dump();
    return out.value ? *out.value : json();
  }
  // The version is fixed at 1, so this suits the first open of a document, not a later edit.
  void open(const std::string& rel, const std::string& text) {
    server->handle_request(request(std::nullopt, "textDocument/didOpen",
                                   json{{"textDocument",
                                         {{"uri", dir.uri() + "/" + rel}, {"languageId", "perl"}, {"version", 1},
                                          {"text", text}}}}));
  }
  // The answer is dropped on purpose: the tests want the decision the server records while
  // handling the hover. Line and character count from zero.
  void hover(const std::string& rel, int line, int character) {
    server->handle_request(request(7, "textDocument/hover",
                                   json{{"textDocument", {{"uri", dir.uri() + "/" + rel}}},
                                        {"position", {{"line", line}, {"character", character}}}}));
  }
};

// ASSERT leaves this helper only, not the test that called it, so a caller that goes on to read
// the error's data must check the kind again.
void expect_error(const HandlerOutcome& out, int code, const std::string& message) {
  ASSERT_EQ(out.kind, HandlerOutcome::Kind::Error);
  EXPECT_EQ(out.error.code, code);
  EXPECT_EQ(out.error.message, message);
}

TEST(ExplainProviderDecisionCommand, FromTheStore) {
  Workspace ws;
  ws.open("a.pl", "my $x = 1;\nprint $x;\n");
  // The first line is 10 characters long, so column 40 finds nothing to describe and the request
  // is recorded as a fallback with no result.
  ws.hover("a.pl", 0, 40); // past the line's end: no card
  // The argument names just the provider; with no receipt in it, the command takes the one stored
  // for the hover above.
  json e = ws.value(explain_provider_decision_command, json::array({{{"provider", "hover"}}}));
  const json& r = e["request_receipt"];
  EXPECT_EQ(r["schema_version"], "provider_decision.v1");
  EXPECT_EQ(r["provider_action"], "textDocument/hover");
  EXPECT_EQ(r["fact_source"], "provider_runtime");
  EXPECT_EQ(r["source_backed_state"], "not_proven_by_dispatch_trace");
  EXPECT_EQ(r["claim_boundary"],
            "records live provider request shape only; compiler-fact trust remains gated by surface receipts");
  EXPECT_EQ(r["decision"], "fallback");
  EXPECT_EQ(r["fallback"], "no_result");
  EXPECT_EQ(r["live_provider_result_count"], 0);
  // The profile's words, not the receipt's.
  EXPECT_EQ(e["decision"], "fallback");
  EXPECT_EQ(e["reason"], "fallback_policy");
  EXPECT_EQ(e["receipt_id"], "docs/project/status/provider_confidence_matrix.md#hover");

  // The newer hover takes the place of the earlier one in the store, so the same question now gets
  // a different receipt.
  ws.hover("a.pl", 1, 0); // print: a card
  e = ws.value(explain_provider_decision_command, json::array({{{"provider", "hover"}}}));
  EXPECT_EQ(e["request_receipt"]["decision"], "acted");
  EXPECT_EQ(e["request_receipt"]["reason"], "live_provider_result");
  EXPECT_EQ(e["request_receipt"]["live_provider_result_count"], 1);

  // A receipt member present, null included, is not filled from the store.
  e = ws.value(explain_provider_decision_command, json::array({{{"provider", "hover"}, {"request_receipt", nullptr}}}));
  // The null receipt is not echoed either: the reply has no such member at all.
  EXPECT_FALSE(e.contains("request_receipt"));
}

TEST(ExplainProviderDecisionCommand, PulledMissingModule) {
  Workspace ws;
  // No file under the workspace matches this name, so the pull that follows has a missing module
  // to report.
  ws.open("m.pl", "use No::Such::Mod;\n1;\n");
  ws.server->handle_request(
      request(8, "textDocument/diagnostic", json{{"textDocument", {{"uri", ws.dir.uri() + "/m.pl"}}}}));
  const json e = ws.value(explain_provider_decision_command, json::array({{{"provider", "diagnostics"}}}));
  const json& r = e["request_receipt"];
  EXPECT_EQ(r["provider_action"], "textDocument/diagnostic");
  const json& items = r["diagnostic_explanation"]["diagnostic_explanations"];
  ASSERT_FALSE(items.empty());
  // Points into `e`, which outlives it. The loop searches by code because other diagnostics may
  // stand beside PL701 and their order is not fixed here.
  const json* pl701 = nullptr;
  for (const json& item : items)
    if (item.value("code", "") == "PL701") pl701 = &item;
  ASSERT_NE(pl701, nullptr) << items.dump();
  EXPECT_EQ((*pl701)["trust_boundary"], "module_resolution");
  EXPECT_EQ((*pl701)["module_resolution"]["requested_module"], "No::Such::Mod");
  EXPECT_EQ((*pl701)["module_resolution"]["expected_relative_path"], "No/Such/Mod.pm");
  // The count is read from the receipt rather than written into the test, so the sentence is
  // checked without tying it to how many diagnostics the file happens to produce.
  const std::string n = std::to_string(r["diagnostic_explanation"]["diagnostic_count"].get<int>());
  const std::string detail = "\nRequest detail: Diagnostics returned " + n +
                             " item(s). PL701 includes missing-module @INC lookup context so users can distinguish "
                             "code issues from include-path setup.\n";
  EXPECT_NE(e["user_message"].get<std::string>().find(detail), std::string::npos) << e["user_message"];
}

TEST(ExplainProviderDecisionCommand, ArgumentsAndPayload) {
  Workspace ws;
  // An empty receipt is accepted and completed: members that were not given get cautious values,
  // such as low confidence and unknown freshness. The user message is then worded from that
  // completed receipt.
  json e = ws.value(explain_provider_decision_command,
                    json::array({{{"provider", "unknown"}, {"request_receipt", json::object()}}}));
  EXPECT_EQ(e["request_receipt"],
            json::parse(R"({"confidence":"low","decision":"fallback","dynamic_boundary":false,)"
                        R"("fact_source":"provider_runtime","fallback":"no_result","freshness":"unknown",)"
                        R"("reason":"unknown","schema_version":"provider_decision.v1","source_backed":false})"));
  EXPECT_EQ(e["user_message"],
            "Provider used fallback.\nNo usable fact was available for this request.\nFact source: unknown.\n"
            "Confidence: low. Freshness: unknown.\nDynamic boundary: no.\nFallback: no result.");
  const json& p = e["copyable_payload"];
  EXPECT_EQ(p["schema_version"], "provider_decision_bug_report.v1");
  EXPECT_EQ(p["workspace_root_class"], "single_root");
  // The payload is meant for pasting elsewhere, so it carries the hash of the folder's path; the
  // search below makes sure that the path itself appears nowhere in it.
  EXPECT_EQ(p["workspace_root_hash"], base::md5_hex(ws.dir.str()));
  EXPECT_EQ(p["vandrel_version"], VANDREL_VERSION);
  EXPECT_EQ(p.dump().find(ws.dir.str()), std::string::npos);

  // With no fallback given, one is derived from the decision: "blocked" leads to "no_edit", where
  // the empty receipt above led to "no_result".
  e = ws.value(explain_provider_decision_command,
               json::array({{{"provider", "unknown"},
                             {"request_receipt", {{"decision", "blocked"}, {"fallback_state", nullptr}}}}}));
  EXPECT_EQ(e["request_receipt"]["fallback"], "no_edit");

  // Positional form, and a request position.
  e = ws.value(explain_provider_decision_command,
               json::array({json::array({"rename", "r-1", nullptr, nullptr, json::array({"file", 3})})}));
  EXPECT_EQ(e["receipt_id"], "r-1");
  EXPECT_EQ(e["copyable_payload"]["request_position"], json::parse(R"({"character":null,"line":3,"uri_scheme":"file"})"));

  struct Refusal {
    json arguments;
    int code;
    const char* message;
  };
  // The positional form has five places, hence the refusal of six. An empty object and an empty
  // array fail alike, for want of a provider.
  const std::vector<Refusal> refusals = {
      {json::array({{{"provider", "hover"}, {"request_receipt", "x"}}}), -32602,
       "Execute command failed: Invalid explain-provider-decision argument: request_receipt must be an object"},
      {json::array(), -32602, "Execute command failed: Missing explain-provider-decision argument"},
      {json::array({{{"provider", "nope"}}}), -32602,
       "Execute command failed: Invalid explain-provider-decision argument: unknown variant `nope`"},
      {json::array({json::object()}), -32602,
       "Execute command failed: Invalid explain-provider-decision argument: missing field `provider`"},
      {json::array({json::array()}), -32602,
       "Execute command failed: Invalid explain-provider-decision argument: missing field `provider`"},
      {json::array({json::array({"hover", nullptr, nullptr, nullptr, nullptr, 1})}), -32602,
       "Execute command failed: Invalid explain-provider-decision argument: invalid length 6, expected struct "
       "ExplainProviderDecisionRequest"},
  };
  for (const auto& r : refusals) {
    const HandlerOutcome out = ws.run(explain_provider_decision_command, r.arguments);
    expect_error(out, r.code, r.message);
    // The data is read only for a real error, since expect_error cannot stop this loop when the
    // kind is wrong.
    if (out.kind == HandlerOutcome::Kind::Error) {
      EXPECT_EQ((*out.error.data)["command"], "perl.explainProviderDecision");
      EXPECT_EQ((*out.error.data)["errorType"], "executeCommand");
    }
  }
}

TEST(WorkspaceRootFingerprint, ClassAndHash) {
  // Without folders there is a class but no hash, so nothing can mistake the hash of an empty text
  // for a workspace.
  EXPECT_EQ(workspace_root_fingerprint({}).root_class, "none");
  EXPECT_FALSE(workspace_root_fingerprint({}).hash);
  EXPECT_EQ(workspace_root_fingerprint({"/ws"}).hash, "948361d4354174853dd04ced978d78d1");
  // Paths are sorted and joined with a newline before hashing: "/b" and "/a" become "/a\n/b". The
  // same set of folders therefore gives the same hash in whatever order the editor lists them.
  const auto two = workspace_root_fingerprint({"/b", "/a"});
  EXPECT_EQ(two.root_class, "multi_root");
  EXPECT_EQ(two.hash, "e41f433df915beab7a0247e9515fa301");
  EXPECT_EQ(two.hash, base::md5_hex("/a\n/b"));
  EXPECT_EQ(workspace_root_fingerprint({"/a", "/b"}).hash, two.hash);
  // Backslashes are turned into slashes before hashing, so both spellings of a Windows path give
  // one hash.
  EXPECT_EQ(workspace_root_fingerprint({"C:\\work\\proj"}).hash, base::md5_hex("C:/work/proj"));
  EXPECT_EQ(workspace_root_fingerprint({"/srv/app"}).hash, base::md5_hex("/srv/app"));
}

TEST(WorkspaceTrustReportCommand, AfterAHover) {
  Workspace ws;
  ws.open("a.pl", "print 1;\n");
  ws.hover("a.pl", 0, 1);
  const json r = ws.value(workspace_trust_report_command, json::array());
  EXPECT_EQ(r["schema_version"], "workspace_trust_report.v1");
  // The trace is keyed by provider, and the hover is the one request here that leaves an entry;
  // the handshake and the open add none.
  EXPECT_EQ(r["providers"]["decision_trace_keys"], json({"hover"}));
  EXPECT_EQ(r["providers"]["decision_trace_count"], 1);
  EXPECT_EQ(r["workspace"]["open_document_count"], 1);
  EXPECT_EQ(r["workspace"]["folders"][0]["path"], ws.dir.str());
  // The handshake sent the name "ws" for this folder, but the report leaves the name null.
  EXPECT_TRUE(r["workspace"]["folders"][0]["name"].is_null());
  const json& p = r["copyable_payload"];
  // Pins the number of members, so a field added to the text users copy out has to be added here
  // knowingly as well.
  EXPECT_EQ(p.size(), 27u);
  EXPECT_EQ(p["workspace_root_class"], "single_root");
  EXPECT_EQ(p["workspace_root_hash"], base::md5_hex(ws.dir.str()));
  EXPECT_EQ(p["decision_trace_count"], 1);
  EXPECT_EQ(p["client_runtime_source"], "not_supplied");
  EXPECT_EQ(p.dump().find(ws.dir.str()), std::string::npos);
  EXPECT_EQ(r["client_runtime_state"]["source"], "not_supplied");
  EXPECT_TRUE(r["client_runtime_state"]["dap"]["adapter_registered"].is_null());
  EXPECT_EQ(r["client_runtime_state"]["dap"]["launch_configuration"]["claim_boundary"],
            "Launch configuration state was not supplied by the client.");
  json codes = json::array();
  for (const auto& h : r["setup_hints"]["hints"]) codes.push_back(h["code"]);
  // The second hint follows from the fixture: use of PERL5LIB is on by default while the variable
  // is unset.
  EXPECT_EQ(codes, json({"perl_path_uses_path", "perl5lib_enabled_empty"}));
  EXPECT_EQ(r["setup_hints"]["hint_count"], 2);
  // The first opened file may have made the index ready meanwhile.
  EXPECT_TRUE(r["index"]["state"] == "building" || r["index"]["state"] == "ready") << r["index"];
  // Keys in byte order, as written.
  const std::string text = p.dump();
  EXPECT_LT(text.find("\"use_system_inc\""), text.find("\"vandrel_version\""));
}

TEST(WorkspaceTrustReportCommand, ClientStateSanitised) {
  Workspace ws;
  // Mixes valid members with wrong types, unknown keys and private paths. The command is expected
  // to copy known members of the right type one by one, never the object as a whole.
  const json state = {
      {"schema_version", "something_else"},
      {"source", "vscode"},
      {"secret", "/home/me"},
      {"perldoc", {{"status", 3}, {"uri_scheme", "perldoc"}}},
      {"dap",
       {{"adapter_registered", true},
        {"active_perl_debug_session", "yes"},
        {"workspace_folder_count", -1},
        {"launch_json_workspace_count", 3.0},
        {"launch_configuration",
         {{"launch_request_count", 3},
          {"attach_request_count", 2.5},
          {"configuration_count", "3"},
          {"program", "/home/me/x.pl"},
          {"include_path_kind_counts", {{"absolute", 2}, {"Absolute", 1}, {"network", 5}, {"relative", "x"}}}}}}}};
  const json r = ws.value(workspace_trust_report_command, json::array({{{"client_runtime_state", state}}}));
  const json& c = r["client_runtime_state"];
  // The client's own schema version is replaced by the server's, whereas its source is kept.
  EXPECT_EQ(c["schema_version"], "workspace_trust_client_runtime.v1");
  EXPECT_EQ(c["source"], "vscode");
  EXPECT_FALSE(c.contains("secret"));
  // The number 3 is no status, so the text for "nothing given" stands in; a missing member such as
  // client_surface becomes null instead.
  EXPECT_EQ(c["perldoc"]["status"], "not_supplied");
  EXPECT_EQ(c["perldoc"]["uri_scheme"], "perldoc");
  EXPECT_TRUE(c["perldoc"]["client_surface"].is_null());
  EXPECT_EQ(c["dap"]["adapter_registered"], true);
  EXPECT_TRUE(c["dap"]["active_perl_debug_session"].is_null());
  // Counts must be whole and not negative: -1, 3.0, 2.5 and the quoted "3" all turn into null, and
  // just the plain 3 comes through.
  EXPECT_TRUE(c["dap"]["workspace_folder_count"].is_null());
  EXPECT_TRUE(c["dap"]["launch_json_workspace_count"].is_null()); // 3.0 is no count
  const json& l = c["dap"]["launch_configuration"];
  EXPECT_EQ(l["launch_request_count"], 3);
  EXPECT_TRUE(l["attach_request_count"].is_null());
  EXPECT_TRUE(l["configuration_count"].is_null());
  // Both the kind and its count are checked. "network" has a good count but is no accepted kind,
  // "Absolute" fails on its case, and "relative" has a text for a count, so one entry of four is
  // left.
  EXPECT_EQ(l["include_path_kind_counts"], json({{"absolute", 2}}));
  // A map the client did not send is an empty object, not null, so a reader can go through it
  // without a check.
  EXPECT_EQ(l["cwd_path_kind_counts"], json::object());
  EXPECT_FALSE(l.contains("program"));
  // Searches the whole report and not just the payload, because a dropped path could also slip
  // into another section.
  EXPECT_EQ(r.dump().find("/home/me"), std::string::npos);
  EXPECT_EQ(r["copyable_payload"]["client_runtime_source"], "vscode");
  EXPECT_EQ(r["copyable_payload"]["client_runtime_schema_version"], "workspace_trust_client_runtime.v1");
  // Any other first argument: nothing supplied.
  for (const json& arg : {json(5), json("x"), json::object({{"client_runtime_state", 1}})})
    EXPECT_EQ(ws.value(workspace_trust_report_command, json::array({arg}))["client_runtime_state"]["source"],
              "not_supplied");
}

TEST(WorkspaceTrustReportCommand, TwoFolders) {
  // The folders are handed over with b first, so the hash below agrees only if the report uses the
  // same fingerprint of both paths.
  test_support::TempDir b("b"), a("a");
  Workspace ws({b.uri(), a.uri()});
  const json p = ws.value(workspace_trust_report_command, json::array())["copyable_payload"];
  EXPECT_EQ(p["workspace_root_class"], "multi_root");
  EXPECT_EQ(p["workspace_root_hash"], workspace_root_fingerprint({b.str(), a.str()}).hash.value());
  EXPECT_EQ(p["workspace_folder_count"], 2);
}

TEST(MissingModuleLookupCommand, Outcomes) {
  Workspace ws;
  // A bare string is the shortest form of the argument; the object forms follow further down.
  json e = ws.value(explain_missing_module_lookup_command, json::array({"Foo::Bar"}));
  EXPECT_EQ(e["schema_version"], "missing_module_lookup_explanation.v1");
  const json& result = e["module_resolution"]["result"];
  EXPECT_EQ(result["status"], "resolved");
  // The fixture's lib/ folder is found through "lib", one of the default include paths taken
  // relative to the workspace.
  EXPECT_EQ(result["resolved_uri"], ws.dir.uri() + "/lib/Foo/Bar.pm");
  EXPECT_EQ(result["source"], "effective_inc");
  EXPECT_EQ(e["user_message"],
            "Module Foo::Bar resolved through the current effective @INC state. This explanation does not change "
            "diagnostics.");
  EXPECT_EQ(e["expected_relative_path"], "Foo/Bar.pm");
  EXPECT_TRUE(e["text_document_uri"].is_null());
  EXPECT_TRUE(e["request_position"].is_null());
  EXPECT_EQ(e["document_open"], false);
  EXPECT_EQ(e["workspace"]["workspace_root_count"], 1);
  EXPECT_EQ(e["copyable_payload"]["result"], "resolved");
  EXPECT_EQ(e["copyable_payload"]["workspace_root_hash"], base::md5_hex(ws.dir.str()));
  // The "lib" root's candidate under the workspace exists; "." is the caveat.
  bool lib_found = false;
  for (const auto& root : e["module_resolution"]["effective_include_paths"])
    if (root["path"] == "lib") {
      EXPECT_EQ(root["source"], "workspace includePaths");
      EXPECT_EQ(root["kind"], "workspace_relative");
      EXPECT_EQ(root["candidate_paths"][0]["path"], ws.dir.str() + "/lib/Foo/Bar.pm");
      EXPECT_EQ(root["candidate_paths"][0]["exists"], true);
      EXPECT_EQ(root["candidate_paths"][0]["inside_workspace"], true);
      lib_found = true;
    }
  EXPECT_TRUE(lib_found);
  EXPECT_EQ(e["module_resolution"]["dot_or_workspace_root_caveat"], true);
  // Separates "allowed but the variable is empty" from a switched-off PERL5LIB; the fixture unsets
  // the variable to reach this state.
  EXPECT_EQ(e["module_resolution"]["perl5lib_policy"], "enabled_but_environment_empty");

  // A `module` that is not a string is passed over in favour of `moduleName`. A module that is not
  // found is still a normal value, not an error.
  e = ws.value(explain_missing_module_lookup_command, json::array({{{"module", 5}, {"moduleName", "No::Such"}}}));
  EXPECT_EQ(e["module_resolution"]["result"]["status"], "not_found");
  EXPECT_EQ(e["user_message"],
            "Module No::Such was not found in the current effective @INC state. Check `perl.workspace.includePaths`, "
            "PERL5LIB policy, or install the module.");

  // The module's own file open: answered by the open document.
  ws.open("lib/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  // With no module member, the name is taken from between the quotes in the diagnostic's message.
  e = ws.value(explain_missing_module_lookup_command,
               json::array({{{"diagnostic", {{"message", "Module 'Foo::Bar' not found. Searched @INC: lib"}}}}}));
  EXPECT_EQ(e["module_resolution"]["result"]["source"], "open_document");
  EXPECT_EQ(e["module_resolution"]["open_document_uri_count"], 1);
}

TEST(MissingModuleLookupCommand, Refusals) {
  Workspace ws;
  struct Row {
    json arguments;
    const char* message;
  };
  // Two refusals are told apart: no name could be read from the argument, or a name was read but
  // is malformed. The empty string is of the second kind. Slashes and a leading or trailing "::"
  // are refused, which keeps a name from being turned into a path outside the include roots. An
  // inner array is no positional form here, unlike in the provider command.
  const std::vector<Row> rows = {
      {json::array(), "Missing missing-module lookup argument"},
      {json::array({5}), "Missing module for missing-module lookup"},
      {json::array({json::array({"Foo"})}), "Missing module for missing-module lookup"},
      {json::array({{{"diagnostic", {{"message", "Module 'Foo::Bar not closed"}}}}}),
       "Missing module for missing-module lookup"},
      {json::array({"::Foo"}), "Invalid module name for missing-module lookup: ::Foo"},
      {json::array({"../../etc/x"}), "Invalid module name for missing-module lookup: ../../etc/x"},
      {json::array({"/etc/passwd"}), "Invalid module name for missing-module lookup: /etc/passwd"},
      {json::array({"Foo::"}), "Invalid module name for missing-module lookup: Foo::"},
      {json::array({""}), "Invalid module name for missing-module lookup: "},
      {json::array({"Foo::Bar/../../x"}), "Invalid module name for missing-module lookup: Foo::Bar/../../x"},
  };
  for (const auto& row : rows) {
    const HandlerOutcome out = ws.run(explain_missing_module_lookup_command, row.arguments);
    expect_error(out, -32602, row.message);
    // These refusals carry no data member, whereas the provider command attaches its name and an
    // error type.
    EXPECT_FALSE(out.error.data.has_value()) << row.message;
  }
}

TEST(MissingModuleLookupCommand, PositionAndNoRoot) {
  Workspace ws;
  const json e = ws.value(explain_missing_module_lookup_command,
                          json::array({{{"module", "Foo"},
                                        {"position", {{"line", 1.5}, {"character", 0}}},
                                        {"diagnostic", {{"range", {{"start", {{"line", 2}, {"character", 3}}}}}}}}}));
  EXPECT_TRUE(e["request_position"].is_null());
  const json e2 = ws.value(explain_missing_module_lookup_command,
                           json::array({{{"module", "Foo"},
                                         {"textDocument", {{"uri", ws.dir.uri() + "/t.pl"}}},
                                         {"diagnostic", {{"range", {{"start", {{"line", 2}, {"character", 3}}}}}}}}}));
  EXPECT_EQ(e2["request_position"], json({{"character", 3}, {"line", 2}}));
  EXPECT_EQ(e2["text_document_uri"], ws.dir.uri() + "/t.pl");

  // No folder and no root: nothing looked up.
  RuntimeTuning tuning;
  tuning.eager_workspace_indexing = false;
  // Built by hand because the fixture always sends at least one folder and would bring a root with
  // it.
  auto bare = std::make_shared<LspServer>(tuning, closed_outbound_sender(), std::nullopt);
  bare->handle_request(request(0, "initialize", json{{"capabilities", json::object()}}));
  // Initialize falls back to the current directory; take it away.
  bare->config->with_folders([](std::vector<config::WorkspaceFolderState>& folders) { folders.clear(); });
  // Both the folder list and the root path must go, since either could still supply a root for the
  // lookup.
  bare->config->set_root_path(std::nullopt);
  RequestContext ctx(*bare, nullptr, base::CancelToken());
  const HandlerOutcome out = explain_missing_module_lookup_command(ctx, json::array({"Foo::Bar"}));
  // Having no root is reported inside a normal value, not as an error. ASSERT is needed here
  // because the next line reads through the optional.
  ASSERT_EQ(out.kind, HandlerOutcome::Kind::Value);
  const json& n = *out.value;
  EXPECT_EQ(n["copyable_payload"]["result"], "workspace_root_missing");
  EXPECT_EQ(n["copyable_payload"]["workspace_root_class"], "none");
  // Sections that describe a lookup in a workspace are left out altogether rather than set to
  // null, while the list of include paths stays as an empty array.
  EXPECT_FALSE(n.contains("workspace"));
  EXPECT_FALSE(n.contains("document_open"));
  EXPECT_EQ(n["module_resolution"]["effective_include_paths"], json::array());
}

} // namespace
} // namespace vandrel::lsp
