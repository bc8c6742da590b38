#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

#include "db/offline/offline_vault_sealer.h"

namespace vorlen::db {

/// Seals safety-box notes with CryptoUtil under the safety-box key. The key lives in memory
/// only: the safety box hands it over once it has fetched and decrypted it at each unlock, and
/// drops it (zero-filled) when the box locks (once no long-note window needs it) or the user
/// signs out. Without a key nothing is sealed, so nothing is sent: the note waits for the next
/// opening's re-send.
class CryptoOfflineVaultSealer final : public OfflineVaultSealer {
public:
    using KeySource = std::function<std::optional<QByteArray>()>;

    /// `keySource` defaults to the key held by holdKey().
    explicit CryptoOfflineVaultSealer(KeySource keySource = {});

    std::optional<NoteSecretFields> seal(const NoteSecretInput& note) override;

    /// The safety-box key of this process (raw AES key bytes).
    static void holdKey(const QByteArray& key);
    static void dropKey();
    [[nodiscard]] static std::optional<QByteArray> heldKey();

private:
    KeySource _keySource;
};

}  // namespace vorlen::db
