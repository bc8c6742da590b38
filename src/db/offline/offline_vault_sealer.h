#pragma once

#include <optional>

#include "foundation/crypto_util.h"

namespace vorlen::db {

/// Encrypts a safety-box note for sending: its content and attachment list under one fresh
/// nonce. Nothing when the safety-box key is not held (the note then keeps waiting).
class OfflineVaultSealer {
public:
    virtual ~OfflineVaultSealer() = default;
    virtual std::optional<NoteSecretFields> seal(const NoteSecretInput& note) = 0;
};

}  // namespace vorlen::db
