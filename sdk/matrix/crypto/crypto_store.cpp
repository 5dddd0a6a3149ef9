#include "matrix/crypto/crypto_store.hpp"

namespace matrix::crypto {
namespace {

template <class Map>
auto values_(const Map& map) {
  std::vector<typename Map::mapped_type> out;
  out.reserve(map.size());
  for (const auto& [key, value] : map) out.push_back(value);
  return out;
}

}  // namespace

Result<std::vector<StoredOlmSession>> MemoryCryptoStore::load_olm_sessions() { return values_(olm_sessions_); }

Result<std::vector<StoredInboundGroupSession>> MemoryCryptoStore::load_inbound_group_sessions() {
  return values_(inbound_);
}

Result<std::vector<StoredOutboundGroupSession>> MemoryCryptoStore::load_outbound_group_sessions() {
  return values_(outbound_);
}

Result<std::optional<MessageIndexRecord>> MemoryCryptoStore::load_message_index(const std::string& session_id,
                                                                                std::uint32_t index) {
  auto it = indices_.find({session_id, index});
  if (it == indices_.end()) return std::optional<MessageIndexRecord>();
  return std::optional<MessageIndexRecord>(it->second);
}

}  // namespace matrix::crypto
