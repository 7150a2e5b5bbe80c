// The environment variables the configuration code reads, as a value: the
// server passes a snapshot of its own environment, tests pass a made-up one,
// so discovery never depends on the machine it runs on.
// A value type; share it between threads only as const.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::config {

class Environment {
public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}

  // A snapshot of the process environment at the moment of the call.
  static Environment from_process();

  // The value when the variable is present, whatever its bytes (empty too).
  std::optional<std::string_view> raw(std::string_view name) const;
  // The value when present, valid UTF-8 and not empty: what "set" means for
  // the discovery variables.
  std::optional<std::string_view> set_value(std::string_view name) const;

  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void unset(std::string_view name);
  // Every variable, by name: what a child that takes the server's whole
  // environment is given.
  const std::map<std::string, std::string, std::less<>>& vars() const { return vars_; }

private:
  std::map<std::string, std::string, std::less<>> vars_;
};

} // namespace vandrel::config
