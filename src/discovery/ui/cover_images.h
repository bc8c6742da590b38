#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "discovery/book_helpers.h"

namespace vorlen::controls {
class MediaImageSource;
}

namespace vorlen::discovery::ui {

/// The cover pictures of a grid: each card's chain of sources tried in order (a local file, a
/// storage key signed and fetched through the media image source, a web address), the first
/// that loads kept by the chain's cache keys.
class CoverImages final : public QObject {
    Q_OBJECT

public:
    /// `source` null: only local files load.
    explicit CoverImages(controls::MediaImageSource* source, QObject* parent = nullptr);

    /// The loaded picture of `chain`, or nothing while it loads or when every source failed
    /// (the default cover is then drawn); the first ask starts the load.
    [[nodiscard]] std::optional<QImage> image(const QList<CoverSource>& chain);

    /// Whether every source of `chain` failed and one of them is a stored object: a fresh
    /// signature may still load it.
    [[nodiscard]] bool reloadable(const QList<CoverSource>& chain) const;
    /// Tries `chain` again, its stored objects at freshly signed addresses.
    void reload(const QList<CoverSource>& chain);

Q_SIGNALS:
    /// A picture loaded or a chain ended on its default cover.
    void changed();

private:
    QCoro::Task<> load(QList<CoverSource> chain, QString key, bool freshSignature = false);
    QCoro::Task<std::optional<QImage>> loadOne(CoverSource source, bool freshSignature);

    QPointer<controls::MediaImageSource> _source;
    QHash<QString, QImage> _loaded;
    QSet<QString> _pending;
    QSet<QString> _failed;
};

}  // namespace vorlen::discovery::ui
