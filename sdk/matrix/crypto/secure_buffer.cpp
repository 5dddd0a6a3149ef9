#include "matrix/crypto/secure_buffer.hpp"

#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace matrix::crypto {

SecureBuffer& SecureBuffer::operator=(const SecureBuffer& other) {
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecureBuffer::~SecureBuffer() { wipe(); }

void SecureBuffer::resize(std::size_t size) {
  if (size < bytes_.size()) OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
  // Growing may move the bytes; wipe the old block first.
  if (size > bytes_.capacity()) {
    std::vector<std::uint8_t> grown(size);
    std::copy(bytes_.begin(), bytes_.end(), grown.begin());
    wipe();
    bytes_ = std::move(grown);
    return;
  }
  bytes_.resize(size);
}

void SecureBuffer::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

SecureBuffer random_bytes(std::size_t size) {
  SecureBuffer out(size);
  if (size > 0 && RAND_bytes(out.data(), static_cast<int>(size)) != 1) {
    // No usable randomness means no safe key can be made; stopping is the only sound answer.
    throw std::runtime_error("random generator failed");
  }
  return out;
}

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace matrix::crypto
