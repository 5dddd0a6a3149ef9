#include "matrix/crypto/decryption_info.hpp"

namespace matrix::crypto {

std::string_view to_string(DecryptionFailureCause cause) {
  switch (cause) {
    case DecryptionFailureCause::MissingRoomKey: return "missing_room_key";
    case DecryptionFailureCause::SentBeforeDeviceExisted: return "sent_before_device_existed";
    case DecryptionFailureCause::UnknownMessageIndex: return "unknown_message_index";
    case DecryptionFailureCause::ReplayedMessageIndex: return "replayed_message_index";
    case DecryptionFailureCause::Tampered: return "tampered";
    case DecryptionFailureCause::Malformed: return "malformed";
    case DecryptionFailureCause::UnsupportedAlgorithm: return "unsupported_algorithm";
    case DecryptionFailureCause::RoomMismatch: return "room_mismatch";
    case DecryptionFailureCause::StoreFailure: return "store_failure";
    case DecryptionFailureCause::UntrustedDevice: return "untrusted_device";
  }
  return "unknown";
}

}  // namespace matrix::crypto
