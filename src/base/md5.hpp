// MD5 (RFC 1321) of a byte string, streamed or in one call. Used only to name
// texts (result identifiers), never for security; kept here so the server
// needs no cryptography library for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::base {

class Md5 {
 public:
  Md5();
  void update(std::string_view bytes);
  // The digest of everything written so far; the hasher can go on afterwards.
  std::array<std::uint8_t, 16> digest() const;

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0; // bytes written
};

std::array<std::uint8_t, 16> md5(std::string_view bytes);

// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

} // namespace vandrel::base
