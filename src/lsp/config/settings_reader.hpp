// The editor's settings as the client sends them (the `perl` object of a
// push, the items of an answer to the server's `workspace/configuration`)
// read into the configuration records. This is the configuration boundary:
// the values are the client's own JSON, read key by key by the rule of each
// key's kind; the configuration layer only sees `config::SettingsSection`.
// Pure functions on records the caller owns or has locked.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/settings/settings_section.hpp"

namespace vandrel::config {
struct ServerConfig;
struct WorkspaceConfig;
} // namespace vandrel::config

namespace vandrel::lsp {

// Applies the editor's `perl` settings object: a key that is absent, of
// another JSON type or an unrecognised text leaves its field unchanged.
// Never fails, never logs.
void update_from_value(config::ServerConfig& c, const nlohmann::json& perl_settings);
// Reads `workspace` of the editor's `perl` settings object. Switching
// `useSystemInc` or `usePerl5lib` to the other value drops the probe cache.
void update_from_value(config::WorkspaceConfig& w, const nlohmann::json& perl_settings);

// Whether the section changes any of the seven settings the critic
// analyzers are built from (perlcritic enabled, severity, profile, theme;
// critic profile, include, exclude), compared as sent.
bool critic_settings_changed(const config::ServerConfig& current, const nlohmann::json& section);

// The string elements of a JSON array, normalised; none unless `value` is an array.
std::optional<std::vector<std::string>> string_array(const nlohmann::json* value);

// A settings object as the configuration layer applies it. A view: the JSON
// value must outlive it.
class JsonSettingsSection final : public config::SettingsSection {
public:
  explicit JsonSettingsSection(const nlohmann::json& value) : value_(&value) {}
  void update(config::ServerConfig& c) const override;
  void update(config::WorkspaceConfig& w) const override;
  bool critic_settings_changed(const config::ServerConfig& current) const override;

private:
  const nlohmann::json* value_;
};

// The items of an answer to the server's `workspace/configuration`: one
// section per element of the answer's array, in order. Views into the answer.
class JsonSettingsItems {
public:
  // None unless `result` is an array (an error answer has no result).
  static std::optional<JsonSettingsItems> read(const nlohmann::json* result);

  // What the configuration store takes; valid while this object lives.
  config::SettingsItems items() const { return pointers_; }
  std::size_t size() const { return sections_.size(); }

  JsonSettingsItems(const JsonSettingsItems&) = delete;
  JsonSettingsItems& operator=(const JsonSettingsItems&) = delete;
  JsonSettingsItems(JsonSettingsItems&&) noexcept = default;
  JsonSettingsItems& operator=(JsonSettingsItems&&) noexcept = default;
  ~JsonSettingsItems() = default;

private:
  JsonSettingsItems() = default;
  std::vector<JsonSettingsSection> sections_;
  std::vector<const config::SettingsSection*> pointers_; // into `sections_`
};

} // namespace vandrel::lsp
