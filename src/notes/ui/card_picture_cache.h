#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include "notes/ui/note_card_painter.h"

namespace vorlen::notes::ui {

/// Pictures of cards' still layers (`NoteCardPainter::paintStill`) by layout and look, within a
/// budget of bytes: a scrolling list copies them in place of drawing shadows, headers and text
/// again on each frame. The least recently used go first.
class CardPictureCache final {
public:
    struct Picture {
        QImage image;
        CardStillLayers still;
    };

    /// The picture kept under `key` (marked as used), or none.
    [[nodiscard]] const Picture* find(const QString& key);
    const Picture& insert(const QString& key, Picture picture);
    void clear();
    /// Drops the least recently used pictures until the rest fit in `bytes`.
    void setBudget(qint64 bytes);
    [[nodiscard]] int size() const { return int(_pictures.size()); }
    [[nodiscard]] qint64 bytes() const { return _bytes; }

private:
    struct Entry {
        Picture picture;
        quint64 used = 0;
    };
    void trim(qint64 keep);

    QHash<QString, Entry> _pictures;
    quint64 _clock = 0;
    qint64 _bytes = 0;
    qint64 _budget = 16 << 20;
};

}  // namespace vorlen::notes::ui
