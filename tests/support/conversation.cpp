// Conversation replayer.
#include "support/conversation.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/file_text.hpp"
#include "support/lsp_client.hpp"
#include "tools/child_process.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::test {

using nlohmann::json;

std::string json_mismatch(const json& pattern, const json& actual, const std::string& path) {
  if (pattern.is_string() && pattern.get<std::string>() == "<any>") return {};
  // "<starts-with>TEXT": a string that begins with TEXT (the rest depends on
  // the machine, such as an installed module's documentation).
  constexpr std::string_view kStartsWith = "<starts-with>";
  if (pattern.is_string() && pattern.get<std::string>().starts_with(kStartsWith)) {
    const std::string want = pattern.get<std::string>().substr(kStartsWith.size());
    if (actual.is_string() && actual.get<std::string>().starts_with(want)) return {};
    return path + ": expected a string starting with " + json(want).dump() + ", got " + actual.dump();
  }
  if (pattern.is_object()) {
    if (!actual.is_object()) return path + ": expected an object, got " + actual.dump();
    for (const auto& [key, value] : pattern.items()) {
      bool absent = value.is_string() && value.get<std::string>() == "<absent>";
      auto it = actual.find(key);
      if (absent) {
        if (it != actual.end()) return path + "." + key + ": expected absent, got " + it->dump();
        continue;
      }
      if (it == actual.end()) return path + "." + key + ": missing";
      if (auto m = json_mismatch(value, *it, path + "." + key); !m.empty()) return m;
    }
    return {};
  }
  if (pattern.is_array()) {
    if (!actual.is_array() || actual.size() != pattern.size())
      return path + ": expected " + pattern.dump() + ", got " + actual.dump();
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (auto m = json_mismatch(pattern[i], actual[i], path + "[" + std::to_string(i) + "]"); !m.empty()) return m;
    return {};
  }
  if (pattern != actual) return path + ": expected " + pattern.dump() + ", got " + actual.dump();
  return {};
}

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

struct Line {
  int number;
  std::string directive;
  std::string rest;
  std::string content; // a file block's text
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// A file block's path stays inside the case's root.
bool conversation_path_is_inside(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');)
    if (part == "..") return false;
  return true;
}

} // namespace

ReplayResult replay_conversation(const std::string& binary, const std::string& file) {
  std::ifstream in(file);
  if (!in) return {false, file + ": cannot open", {}};
  // Each case has a root folder of its own for its workspace files.
  const vandrel::test_support::TempDir root("vandrel-conv");
  const std::string root_uri = root.uri();
  std::string unreadable; // a file `${TEXT_OF:PATH}` names that cannot be read
  std::string inside_root; // a workspace file named there: `open` opens those
  // The folder the case lives in: fixtures beside it are named from it.
  const std::string conv_dir = std::filesystem::path(file).parent_path().string();
  std::string no_perl;    // a `${PERL:...:PERL}` program that did not run
  // What perl itself prints for a program: the yardstick an expectation is
  // written against (a module's path, a sub's line), found afresh per run.
  const auto perl_prints = [&](const std::string& program) {
    tools::ChildCommand command;
    command.program = "perl";
    command.args = {"-e", program};
    if (const char* path = std::getenv("PATH")) command.env.emplace_back("PATH", path);
    command.working_dir = "/";
    const auto run = tools::run_child(command, std::chrono::seconds(30));
    if (!run.success()) no_perl = program;
    return run.stdout_text;
  };
  auto substitute = [&](std::string text) {
    replace_all(text, "${CONV_DIR}", conv_dir);
    replace_all(text, "${VERSION}", VANDREL_VERSION);
    replace_all(text, "${ROOT_URI}", root_uri);
    replace_all(text, "${ROOT}", root.str());
    // A system file's text as the inside of a JSON string.
    constexpr std::string_view kTextOf = "${TEXT_OF:";
    for (std::size_t at; (at = text.find(kTextOf)) != std::string::npos;) {
      const std::size_t close = text.find('}', at);
      if (close == std::string::npos) break;
      const std::string path = text.substr(at + kTextOf.size(), close - at - kTextOf.size());
      std::ifstream file(path, std::ios::binary);
      std::stringstream content;
      if (file) content << file.rdbuf();
      else if (path.starts_with(root.str())) inside_root = path; // written later: never a skip
      else unreadable = path;
      const std::string quoted = json(content.str()).dump();
      text.replace(at, close + 1 - at, quoted.substr(1, quoted.size() - 2));
    }
    constexpr std::string_view kPerl = "${PERL:", kPerlEnd = ":PERL}";
    for (std::size_t at; (at = text.find(kPerl)) != std::string::npos;) {
      const std::size_t close = text.find(kPerlEnd, at);
      if (close == std::string::npos) break;
      const std::string printed = perl_prints(text.substr(at + kPerl.size(), close - at - kPerl.size()));
      text.replace(at, close + kPerlEnd.size() - at, printed);
    }
    return text;
  };
  std::vector<Line> lines;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    bool indented = start > 0;
    auto body = substitute(text.substr(start));
    auto space = body.find(' ');
    if (indented) {
      lines.push_back({n, "", body, ""}); // a pattern inside a block
      continue;
    }
    lines.push_back({n, body.substr(0, space), space == std::string::npos ? "" : body.substr(space + 1), ""});
    if (lines.back().directive != "file" && lines.back().directive != "script") continue;
    // The file's lines follow as they are, up to a line "end".
    bool ended = false;
    for (++n; std::getline(in, text); ++n) {
      if (text == "end") {
        ended = true;
        break;
      }
      lines.back().content += substitute(text) + "\n";
    }
    if (!ended) return {false, file + ":" + std::to_string(lines.back().number) + ": file block without end", {}};
  }
  if (!inside_root.empty())
    return {false, file + ": " + inside_root + " is a workspace file, not yet written when the case is read: use `open`", {}};
  if (!unreadable.empty()) return {true, {}, unreadable + " is not installed"};
  if (!no_perl.empty()) return {true, {}, "perl could not answer: " + no_perl};

  LspClient::Env env;
  std::vector<std::string> args;
  std::unique_ptr<LspClient> client;
  std::size_t written = 0;
  std::size_t mark = 0;
  auto fail = [&](const Line& l, const std::string& why) {
    return ReplayResult{false, file + ":" + std::to_string(l.number) + ": " + why, {}};
  };
  auto ensure_started = [&]() {
    if (!client) client = LspClient::start(binary, env, args);
    return client != nullptr;
  };
  // A document's diagnostics for a version already published may come again
  // later, refined (the critic's findings join when its run ends, later on a
  // slow machine). A block that does not expect such a refinement passes it
  // over; one that does, matches it.
  std::set<std::pair<std::string, std::string>> published;
  auto is_refinement = [&](const json& m) {
    if (m.value("method", "") != "textDocument/publishDiagnostics" || !m.contains("params")) return false;
    const json& p = m["params"];
    if (!p.contains("version") || p["version"].is_null() || !p.contains("uri")) return false;
    return published.count({p["uri"].dump(), p["version"].dump()}) > 0;
  };
  // While a response is awaited, a document's diagnostics may arrive first
  // (a debounce that ends before the next edit is read, on a loaded
  // machine); a block that awaits a response passes them over.
  auto is_publication = [](const json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; };
  // A document's diagnostics for a version older than the newest one sent
  // may still arrive when the debounce of that version ended before the next
  // edit was read (a loaded machine); the editor replaces them at once.
  std::map<std::string, std::int64_t> newest_sent;
  auto note_sent = [&](const json& m) {
    const std::string method = m.value("method", "");
    if (method != "textDocument/didOpen" && method != "textDocument/didChange") return;
    const json* doc = m.contains("params") && m["params"].contains("textDocument") ? &m["params"]["textDocument"] : nullptr;
    if (!doc || !doc->contains("uri") || !doc->contains("version") || !(*doc)["version"].is_number_integer()) return;
    newest_sent[(*doc)["uri"].dump()] = (*doc)["version"].get<std::int64_t>();
  };
  auto is_stale = [&](const json& m) {
    if (!is_publication(m) || !m.contains("params")) return false;
    const json& p = m["params"];
    if (!p.contains("version") || !p["version"].is_number_integer() || !p.contains("uri")) return false;
    const auto newest = newest_sent.find(p["uri"].dump());
    return newest != newest_sent.end() && p["version"].get<std::int64_t>() < newest->second;
  };
  // What a step waits for: long enough for a sanitized server on a small,
  // loaded machine; only a failing step ever waits it out.
  constexpr auto kAwait = std::chrono::seconds(60);
  auto next_message = [&]() {
    auto got = client->next_message(kAwait);
    if (got && got->value("method", "") == "textDocument/publishDiagnostics" && got->contains("params")) {
      const json& p = (*got)["params"];
      if (p.contains("version") && !p["version"].is_null() && p.contains("uri")) {
        // Marked as seen only after the caller has judged it.
        return std::pair{got, std::optional<std::pair<std::string, std::string>>{{p["uri"].dump(), p["version"].dump()}}};
      }
    }
    return std::pair{got, std::optional<std::pair<std::string, std::string>>{}};
  };
  auto write = [&](const std::string& bytes) {
    written += bytes.size();
    return client->write_raw(bytes);
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const std::string& d = l.directive;
    try {
      if (d == "env") {
        auto eq = l.rest.find('=');
        env.emplace_back(l.rest.substr(0, eq), eq == std::string::npos ? "" : l.rest.substr(eq + 1));
        continue;
      }
      if (d == "arg") {
        args.push_back(l.rest);
        continue;
      }
      if (d == "fixture") {
        // A project folder beside the case, copied whole into the root.
        if (!conversation_path_is_inside(l.rest)) return fail(l, "a fixture's path is relative and stays beside the case");
        std::error_code ec;
        std::filesystem::copy(std::filesystem::path(conv_dir) / l.rest, root.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return fail(l, "cannot copy fixture " + l.rest + ": " + ec.message());
        continue;
      }
      if (d == "file" || d == "script") {
        if (!conversation_path_is_inside(l.rest)) return fail(l, "a file's path is relative and stays inside the root");
        if (d == "script") root.script(l.rest, l.content);
        else root.write(l.rest, l.content);
        continue;
      }
      if (!ensure_started()) return fail(l, "cannot start " + binary);
      if (d == "send") {
        const json message = json::parse(l.rest);
        note_sent(message);
        if (!write(LspClient::frame(message.dump()))) return fail(l, "write failed");
      } else if (d == "open") {
        // The editor opens a workspace file as it stands on disk, so the case
        // writes its text once, in the file block.
        std::istringstream words(l.rest);
        std::string path;
        int version = 1;
        words >> path;
        if (!(words >> std::ws).eof() && !(words >> version)) return fail(l, "open PATH [VERSION]: the version is a number");
        if (!conversation_path_is_inside(path)) return fail(l, "a file's path is relative and stays inside the root");
        if (!std::filesystem::is_regular_file(root / path)) return fail(l, "open: no workspace file " + path);
        const json open = {{"jsonrpc", "2.0"},
                           {"method", "textDocument/didOpen"},
                           {"params",
                            {{"textDocument",
                              {{"uri", root_uri + "/" + path},
                               {"languageId", "perl"},
                               {"version", version},
                               {"text", read_file(root / path)}}}}}};
        note_sent(open);
        if (!write(LspClient::frame(open.dump()))) return fail(l, "write failed");
      } else if (d == "raw") {
        if (!write(unescape(l.rest))) return fail(l, "write failed");
      } else if (d == "mark") {
        mark = written;
      } else if (d == "pad-to" || d == "pad") {
        std::istringstream ss(l.rest);
        std::size_t n = 0;
        std::string c = " ";
        ss >> n >> c;
        std::size_t count = d == "pad" ? n : (n > written - mark ? n - (written - mark) : 0);
        std::string chunk(1 << 16, c[0]);
        while (count > 0) {
          auto k = std::min(count, chunk.size());
          if (!write(chunk.substr(0, k))) return fail(l, "write failed");
          count -= k;
        }
      } else if (d == "pause") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(l.rest)));
      } else if (d == "expect" || d == "expect-exact") {
        auto pattern = json::parse(l.rest);
        for (;;) {
          auto [got, key] = next_message();
          if (!got) return fail(l, "no message; expected " + pattern.dump());
          const bool matches = d == "expect-exact" ? *got == pattern : json_mismatch(pattern, *got).empty();
          const bool awaits_response = pattern.is_object() && pattern.contains("id");
          const bool skip =
              !matches && (is_refinement(*got) || is_stale(*got) || (awaits_response && is_publication(*got)));
          if (key) published.insert(*key);
          if (skip) continue;
          if (!matches)
            return fail(l, "message " + got->dump() + " does not match: " +
                               (d == "expect-exact" ? pattern.dump() : json_mismatch(pattern, *got)));
          break;
        }
      } else if (d == "expect-unordered" || d == "expect-one-of") {
        std::vector<json> patterns;
        std::size_t j = i + 1;
        for (; j < lines.size() && lines[j].directive != "end"; ++j) patterns.push_back(json::parse(lines[j].rest));
        if (j == lines.size()) return fail(l, "block without end");
        if (d == "expect-one-of") {
          auto got = client->next_message(kAwait);
          if (!got) return fail(l, "no message");
          bool any = false;
          for (const auto& p : patterns) any = any || json_mismatch(p, *got).empty();
          if (!any) return fail(l, "message " + got->dump() + " matches none of the patterns");
        } else {
          std::vector<bool> used(patterns.size(), false);
          for (std::size_t k = 0; k < patterns.size();) {
            auto [got, key] = next_message();
            if (!got) return fail(l, "no message; " + std::to_string(patterns.size() - k) + " still expected");
            bool matched = false;
            for (std::size_t p = 0; p < patterns.size() && !matched; ++p)
              if (!used[p] && json_mismatch(patterns[p], *got).empty()) used[p] = matched = true;
            const bool skip = !matched && (is_refinement(*got) || is_stale(*got));
            if (key) published.insert(*key);
            if (skip) continue;
            if (!matched) return fail(l, "message " + got->dump() + " matches no remaining pattern");
            ++k;
          }
        }
        i = j;
      } else if (d == "initialize") {
        // The standard exchange with the root as the workspace folder, up
        // to the index being ready; what comes before is passed over and
        // server requests are answered with null.
        json params = folder_initialize(root_uri, "root");
        params["processId"] = nullptr;
        params["rootUri"] = root_uri;
        if (!l.rest.empty()) params.merge_patch(json::parse(l.rest));
        if (!write(LspClient::frame(json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", params}}.dump())))
          return fail(l, "write failed");
        bool initialized = false;
        for (;;) {
          auto got = client->next_message(kAwait);
          if (!got) return fail(l, initialized ? "no index-ready notification" : "no answer to initialize");
          if (got->contains("method") && got->contains("id")) {
            if (!write(LspClient::frame(json{{"jsonrpc", "2.0"}, {"id", (*got)["id"]}, {"result", nullptr}}.dump())))
              return fail(l, "write failed");
            continue;
          }
          if (!initialized && !got->contains("method") && (*got)["id"] == 0) {
            if (!got->contains("result")) return fail(l, "initialize failed: " + got->dump());
            if (!write(LspClient::frame(R"({"jsonrpc":"2.0","method":"initialized","params":{}})")))
              return fail(l, "write failed");
            initialized = true;
          } else if (initialized && got->value("method", "") == "vandrel/index-ready") {
            break;
          }
        }
      } else if (d == "close") {
        client->close_input();
      } else if (d == "exit") {
        auto status = client->wait_exit();
        if (!status) return fail(l, "server did not exit");
        if (*status != std::stoi(l.rest)) return fail(l, "exit status " + std::to_string(*status));
      } else if (d == "end-of-output") {
        if (auto extra = client->next_message()) return fail(l, "unexpected message " + extra->dump());
        if (!client->output_ended()) return fail(l, "output did not end");
      } else {
        return fail(l, "unknown directive '" + d + "'");
      }
    } catch (const std::exception& e) {
      return fail(l, e.what());
    }
  }
  return {};
}

} // namespace vandrel::test
