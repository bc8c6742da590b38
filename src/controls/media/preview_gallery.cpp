/*
 * Collects the images that a preview can page through and finds the clicked one among them.
 * loadPreviewSourceList chooses the notes: the single note, the page's visible notes, or a
 * database query over the whole list. buildPreviewMedia then drops duplicates and unsuitable
 * notes, and notePreviewMedia takes the images from each one left. buildPreviewList gives the
 * clicked media's position in such a list. Notes are matched by noteKey and media by isSameMedia.
 */
#include "controls/media/preview_gallery.h"

#include "db/db_manager.h"
#include "db/note_row_reader.h"
#include "foundation/local_log.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vorlen::controls::preview_gallery {

namespace {

QString text(const std::optional<QString>& s) {
    return s.value_or(QString());
}

bool isImageNoteType(const ContentBean& note) {
    const QString type = text(note.type);
    return type == QLatin1String("image") || type == QLatin1String("textAndImage");
}

}  // namespace

bool isImagePath(const QString& path) {
    static const QSet<QString> kImages = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("svg"),  QStringLiteral("ico")};
    // The query part is cut off before the suffix is read: "a/photo.JPG?w=10.5" becomes
    // "a/photo.JPG" and matches as "jpg".
    QString name = path;
    const qsizetype query = name.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        name.truncate(query);
    }
    return kImages.contains(QFileInfo(name).suffix().toLower());
}

QString noteKey(const ContentBean& note) {
    const QString unique = text(note.unique_id);
    return unique.isEmpty() ? text(note.id) : unique;
}

bool isSameNote(const ContentBean& a, const ContentBean& b) {
    const QString key = noteKey(a);
    // Two notes without any key are not the same, although their empty keys are equal.
    return !key.isEmpty() && key == noteKey(b);
}

bool isSameMedia(const Media& a, const Media& b) {
    // The strongest identifier that both sides carry decides alone: different ids mean different
    // media even when the paths match.
    if (!text(a.id).isEmpty() && !text(b.id).isEmpty()) {
        return a.id == b.id;
    }
    if (!text(a.path).isEmpty() && !text(b.path).isEmpty()) {
        return a.path == b.path;
    }
    // Testing one side is enough, because a filled address does not equal a missing or empty one.
    if (!text(a.url).isEmpty()) {
        return a.url == b.url;
    }
    return a == b;
}

MediaList shownAttachments(const ContentBean& note) {
    MediaList shown;
    for (const Media& m : note.attachment.value_or(MediaList())) {
        // A missing action counts as 0, so the attachment is shown.
        if (m.action.value_or(0) != 2) {
            shown.append(m);
        }
    }
    return shown;
}

MediaList notePreviewMedia(const ContentBean& note) {
    MediaList images;
    for (const Media& m : shownAttachments(note)) {
        if (m.isIframe.value_or(0) == 1) {
            continue;
        }
        // The first source that is filled decides: a path ending in ".mp4" rules the media out
        // even if its url ends in ".jpg".
        QString source = text(m.path);
        if (source.isEmpty()) {
            source = text(m.url);
        }
        if (source.isEmpty()) {
            source = text(m.locationPath);
        }
        if (!source.isEmpty() && isImagePath(source)) {
            images.append(m);
        }
    }
    return images;
}

MediaList buildPreviewMedia(const QList<ContentBean>& notes, const ContentBean& own, qint64 listStatus,
                            bool safetyBox, const QString& label) {
    QSet<QString> seen;
    QList<ContentBean> kept;
    for (const ContentBean& note : notes) {
        const QString key = noteKey(note);
        // The key is recorded before the filters below, so the first copy of a note decides even
        // when it is then rejected. Notes without a key cannot be compared and are not treated as
        // duplicates.
        if (!key.isEmpty()) {
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
        }
        const bool vault = note.isVault.value_or(0) == 1;
        // A note without a status is taken to belong to the requested list, and one without a
        // vault flag to lie outside the safety box.
        if (note.status.value_or(listStatus) != listStatus || vault != safetyBox || !isImageNoteType(note)) {
            continue;
        }
        kept.append(note);
    }
    const bool hasOwn =
        std::any_of(kept.begin(), kept.end(), [&own](const ContentBean& n) { return isSameNote(n, own); });
    // The opened note joins even if the source notes lack it or the filters dropped it; only its
    // type is checked.
    if (!hasOwn && isImageNoteType(own)) {
        kept.append(own);
    }
    MediaList result;
    for (const ContentBean& note : kept) {
        // Putting each note's images in front reverses the notes but keeps the order within a
        // note: A with a1, a2 and then B with b1 gives b1, a1, a2. An own note appended above
        // therefore comes first.
        result = notePreviewMedia(note) + result;
    }
    LogUtils::d(QStringLiteral("image preview gallery loaded: %1 images from %2 %3 notes")
                    .arg(result.size())
                    .arg(kept.size())
                    .arg(label));
    return result;
}

std::pair<int, MediaList> buildPreviewList(MediaList source, const Media& clicked) {
    for (int i = 0; i < source.size(); ++i) {
        if (isSameMedia(source.at(i), clicked)) {
            return {i, source};
        }
    }
    // A clicked media that is not in the list is added, so the index is valid even for an empty
    // source: 0 there, or 3 after three others.
    source.append(clicked);
    return {int(source.size() - 1), source};
}

db::QueryListArgs previewQueryArgs(const QString& userId, qint64 listStatus, bool safetyBox) {
    db::QueryListArgs args;
    args.conditions.set(QStringLiteral("userId"), userId);
    args.conditions.set(QStringLiteral("status"), listStatus);
    // The archive condition applies to status 1 alone; other lists are queried whatever their
    // archive flag.
    if (listStatus == 1) {
        args.conditions.set(QStringLiteral("is_archive"), 0);
    }
    args.orList = QVariantList{QStringLiteral("2"), QStringLiteral("30")};
    args.orParam = QStringLiteral("type");
    // NULL counts as outside the safety box, in line with the default in buildPreviewMedia.
    args.where =
        safetyBox ? QStringLiteral(" is_vault = 1") : QStringLiteral(" (is_vault = 0 OR is_vault IS NULL)");
    return args;
}

QList<ContentBean> queryAllPreviewNotes(db::DBManager& store, const QString& userId, qint64 listStatus,
                                        bool safetyBox) {
    QList<ContentBean> notes;
    const db::Rows rows =
        store.queryList(QStringLiteral("TABLE_NOTE_LIST"), previewQueryArgs(userId, listStatus, safetyBox));
    for (const db::RowMap& row : rows) {
        auto read = db::noteFromRow(row);
        // A row that cannot be read is skipped, so it does not cost the gallery its other notes.
        if (read.ok()) {
            notes.append(std::move(read).value());
        }
    }
    return notes;
}

MediaList loadPreviewSourceList(const ContentBean& note, const GalleryPlace& place,
                                const PreviewNotesSource* page, db::DBManager* store, const QString& userId) {
    if (place.singleNote) {
        return notePreviewMedia(note);
    }
    // The page's notes serve only for status 1 and while the page is narrowed in some way;
    // otherwise the full list is queried. The null test must stay ahead of the call on page.
    if (place.listStatus != 1 || !page || page->showsAllNotesUnfiltered()) {
        // Without a store the list is empty, and buildPreviewMedia can still return the opened
        // note's own images.
        const QList<ContentBean> all =
            store ? queryAllPreviewNotes(*store, userId, place.listStatus, place.safetyBox)
                  : QList<ContentBean>();
        return buildPreviewMedia(all, note, place.listStatus, place.safetyBox, QStringLiteral("all"));
    }
    return buildPreviewMedia(page->visibleNotes(), note, place.listStatus, place.safetyBox,
                             QStringLiteral("visible"));
}

}  // namespace vorlen::controls::preview_gallery
