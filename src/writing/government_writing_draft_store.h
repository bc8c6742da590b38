#pragma once

#include <QJsonArray>
#include <QString>

#include <functional>

#include "foundation/result.h"

namespace vorlen::controls {
class NoteDraftStore;
}

namespace vorlen::writing {

/// Local drafts of edited official documents, keyed by the note's unique id.
class GovernmentWritingDraftStore {
public:
    virtual ~GovernmentWritingDraftStore() = default;
    virtual Result<void> save(const QString& noteUniqueId, const QJsonArray& operations) = 0;
    virtual Result<void> remove(const QString& noteUniqueId) = 0;
};

/// The drafts in the window's note drafts table (the long notes' one), so that the note keeps an
/// edit not yet saved to the server as its local draft.
class LocalGovernmentWritingDraftStore final : public GovernmentWritingDraftStore {
public:
    /// `nowMs`: milliseconds since the epoch (the system clock when empty).
    explicit LocalGovernmentWritingDraftStore(controls::NoteDraftStore& drafts,
                                              std::function<qint64()> nowMs = {});

    /// A second save keeps the draft's row, creation time and medias.
    Result<void> save(const QString& noteUniqueId, const QJsonArray& operations) override;
    Result<void> remove(const QString& noteUniqueId) override;

private:
    controls::NoteDraftStore& _drafts;
    std::function<qint64()> _nowMs;
};

}  // namespace vorlen::writing
