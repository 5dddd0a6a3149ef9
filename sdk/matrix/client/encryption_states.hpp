#pragma once

#include "matrix/runtime/watch.hpp"

namespace matrix {

// The key backup's state as its owner reports it.
enum class BackupState { Unknown, Creating, Enabling, Resuming, Enabled, Downloading, Disabling };
// Whether secrets are kept in secret storage (recovery) and complete there.
enum class RecoveryState { Unknown, Enabled, Disabled, Incomplete };
// Whether this device is verified by its own user's identity.
enum class VerificationState { Unknown, Verified, Unverified };

// Observable states of the device's key backup, recovery and verification,
// one Watch each, for whoever shows them. Key backup, secret storage and
// cross-signing drive them once they exist; until then they stay Unknown,
// which is the truth: this client cannot tell yet.
class EncryptionStates {
 public:
  Watch<BackupState>& backup() { return backup_; }
  Watch<RecoveryState>& recovery() { return recovery_; }
  Watch<VerificationState>& verification() { return verification_; }

 private:
  Watch<BackupState> backup_{BackupState::Unknown};
  Watch<RecoveryState> recovery_{RecoveryState::Unknown};
  Watch<VerificationState> verification_{VerificationState::Unknown};
};

}  // namespace matrix
