// An optional JSON value that headers can hold without including the JSON
// library: protocol records carry params, results and error data in it.
// A plain value type; not synchronised.
#pragma once

#include <memory>
#include <string>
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

  // A value already written as compact JSON text (a large answer written
  // straight to text instead of built as a tree first). The writer sends
  // the text as it is; reading the value parses it once, and from then on
  // the parsed value is what the box holds.
  static JsonBox from_text(std::string text);
  // The same over a text another holder keeps too (a document's published
  // diagnostics, which its next set is written from): never copied.
  static JsonBox from_shared_text(std::shared_ptr<const std::string> text);

  bool has_value() const { return value_ != nullptr || text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  nlohmann::json& operator*() { return *parsed(); }
  const nlohmann::json& operator*() const { return *parsed(); }
  nlohmann::json* operator->() { return parsed(); }
  const nlohmann::json* operator->() const { return parsed(); }
  const nlohmann::json* get() const { return has_value() ? parsed() : nullptr; }
  // A value other than JSON null (params a request actually sent).
  bool holds_non_null() const;
  // The text of a box made by `from_text` and not read since; else null.
  const std::string* text() const { return text_.get(); }
  void reset();

 private:
  nlohmann::json* parsed() const;

  mutable std::unique_ptr<nlohmann::json> value_;
  // Immutable, so copies of the box share it.
  mutable std::shared_ptr<const std::string> text_;
};

} // namespace vandrel::lsp
