/*
 * Seals a note with the key its source returns, by default a process-wide slot that holdKey fills
 * and dropKey empties, and returns nothing while that key is missing.
 */
#include "db/offline/crypto_offline_vault_sealer.h"

namespace vorlen::db {

namespace {

std::optional<QByteArray>& held() {
    static std::optional<QByteArray> key;
    return key;
}

}  // namespace

CryptoOfflineVaultSealer::CryptoOfflineVaultSealer(KeySource keySource)
    : _keySource(keySource ? std::move(keySource) : KeySource(&CryptoOfflineVaultSealer::heldKey)) {}

std::optional<NoteSecretFields> CryptoOfflineVaultSealer::seal(const NoteSecretInput& note) {
    // Asked afresh at each call, so a key held or dropped after construction counts at once.
    const std::optional<QByteArray> key = _keySource();
    if (!key || key->isEmpty()) {
        return std::nullopt;
    }
    return CryptoUtil::encryptNoteSync(note, *key);
}

void CryptoOfflineVaultSealer::holdKey(const QByteArray& key) {
    if (key.isEmpty()) {
        held().reset();
        return;
    }
    held() = key;
}

void CryptoOfflineVaultSealer::dropKey() {
    if (held()) {
        held()->fill('\0');
    }
    held().reset();
}

std::optional<QByteArray> CryptoOfflineVaultSealer::heldKey() {
    return held();
}

}  // namespace vorlen::db
