#pragma once

#include "models/content_bean.h"
#include "models/media.h"

#include <QList>
#include <QString>

#include <utility>

namespace vorlen::db {
class DBManager;
struct QueryListArgs;
}  // namespace vorlen::db

namespace vorlen::controls {

/// Where the notes page stands, as the note image grid reads it to fill the preview gallery.
/// The notes page implements it; a grid without one takes every image note from the store.
class PreviewNotesSource {
public:
    virtual ~PreviewNotesSource() = default;
    /// The page shows all notes without narrowing: the all-notes entry, no sub-type filter, no
    /// search, no folder filter and no selected tag.
    [[nodiscard]] virtual bool showsAllNotesUnfiltered() const = 0;
    /// The page's second note list followed by its shown list.
    [[nodiscard]] virtual QList<ContentBean> visibleNotes() const = 0;
};

/// The preview gallery of the note image grid: which images walk with previous and next.
namespace preview_gallery {

/// Whether a path or name ends in a picture file's extension.
[[nodiscard]] bool isImagePath(const QString& path);
/// The note's key: its unique id, else its id.
[[nodiscard]] QString noteKey(const ContentBean& note);
[[nodiscard]] bool isSameNote(const ContentBean& a, const ContentBean& b);
/// Equal file ids when both have one; else equal paths when both have one; else equal urls.
[[nodiscard]] bool isSameMedia(const Media& a, const Media& b);
/// The attachments the grid shows: those whose "action" is not 2, in order.
[[nodiscard]] MediaList shownAttachments(const ContentBean& note);
/// The note's pictures for the gallery: shown, not embedded web videos, naming an image file.
[[nodiscard]] MediaList notePreviewMedia(const ContentBean& note);
/// The pictures of `notes` (de-duplicated by key, of `listStatus`, of the safety box or not,
/// image or text-and-image), the grid's own note added when missing; the notes come out in
/// reverse order, each keeping its pictures' order.
[[nodiscard]] MediaList buildPreviewMedia(const QList<ContentBean>& notes, const ContentBean& own,
                                          qint64 listStatus, bool safetyBox, const QString& label);
/// The index of the clicked picture in `source`, appended at the end when it is not there.
[[nodiscard]] std::pair<int, MediaList> buildPreviewList(MediaList source, const Media& clicked);
/// The store query of every image note of `userId` with `listStatus`.
[[nodiscard]] db::QueryListArgs previewQueryArgs(const QString& userId, qint64 listStatus, bool safetyBox);
/// Runs that query; a store error gives an empty list.
[[nodiscard]] QList<ContentBean> queryAllPreviewNotes(db::DBManager& store, const QString& userId,
                                                      qint64 listStatus, bool safetyBox);

/// Where the grid stands.
struct GalleryPlace {
    qint64 listStatus = 1;
    bool singleNote = false;  // safety box, share layout or note detail
    bool safetyBox = false;
};
/// The gallery's source list by place: the note alone, every image note from the store, or the
/// notes the page holds.
[[nodiscard]] MediaList loadPreviewSourceList(const ContentBean& note, const GalleryPlace& place,
                                              const PreviewNotesSource* page, db::DBManager* store,
                                              const QString& userId);

}  // namespace preview_gallery
}  // namespace vorlen::controls
