#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace matrix::crypto {

// Bytes that may hold key material: wiped when released, never printed.
class SecureBuffer {
 public:
  SecureBuffer() = default;
  explicit SecureBuffer(std::size_t size) : bytes_(size) {}
  explicit SecureBuffer(std::string_view text) : bytes_(text.begin(), text.end()) {}
  SecureBuffer(const SecureBuffer& other) : bytes_(other.bytes_) {}
  SecureBuffer(SecureBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecureBuffer& operator=(const SecureBuffer& other);
  SecureBuffer& operator=(SecureBuffer&& other) noexcept;
  ~SecureBuffer();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  void resize(std::size_t size);
  void wipe();

 private:
  std::vector<std::uint8_t> bytes_;
};

// `size` bytes from OpenSSL's generator; libolm takes all its randomness from here.
SecureBuffer random_bytes(std::size_t size);

// Overwrites text that held key material before it is released.
void wipe(std::string& text);

}  // namespace matrix::crypto
