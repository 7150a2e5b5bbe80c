// An optional JSON value that headers can hold without including the JSON
// library: protocol records carry params, results and error data in it.
// A plain value type; not synchronised.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

class JsonBox {
 public:
  JsonBox();
  JsonBox(const nlohmann::json& value);
  JsonBox(nlohmann::json&& value);
  JsonBox(const JsonBox& other);
  JsonBox(JsonBox&& other) noexcept;
  JsonBox& operator=(const JsonBox& other);
  JsonBox& operator=(JsonBox&& other) noexcept;
  ~JsonBox();

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  nlohmann::json& operator*() { return *value_; }
  const nlohmann::json& operator*() const { return *value_; }
  nlohmann::json* operator->() { return value_.get(); }
  const nlohmann::json* operator->() const { return value_.get(); }
  const nlohmann::json* get() const { return value_.get(); }
  void reset();

 private:
  std::unique_ptr<nlohmann::json> value_;
};

} // namespace vandrel::lsp
