#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "controls/media/note_draft_store.h"
#include "models/content_bean.h"

namespace vorlen::long_note {

/// The calls between the long-note window and the main window (window 0). An answer is a call
/// back under the same name with {"result": value}.
namespace method {
inline const QString kInsertDraft = QStringLiteral("insertDraftEvent");
inline const QString kUpdateDraft = QStringLiteral("updateDraftEvent");
inline const QString kSaveNote = QStringLiteral("saveNoteEvent");
inline const QString kImagePicked = QStringLiteral("imagePickedEvent");
inline const QString kFilePicked = QStringLiteral("filePickedEvent");
inline const QString kClipboardImage = QStringLiteral("getClipboardImageEvent");
inline const QString kPlayAudio = QStringLiteral("playAudioEvent");
inline const QString kStopAudio = QStringLiteral("stopAudioEvent");
inline const QString kPlayVideo = QStringLiteral("playVideoEvent");
inline const QString kSaveWindowSize = QStringLiteral("saveWindowSizeEvent");
inline const QString kOnClose = QStringLiteral("onClose");
}  // namespace method

inline const QString kWindowType = QStringLiteral("longNoteInput");
inline const QString kWidthKey = QStringLiteral("longNoteWindowWidth");
inline const QString kHeightKey = QStringLiteral("longNoteWindowHeight");

/// The window's arguments: they travel over the window channel, never on the command line.
struct LongNoteWindowArgs {
    std::optional<ContentBean> note;
    std::optional<controls::NoteDraftModel> draftModel;
    QString appVersionNumber;
    bool isSafetyBox = false;
    std::optional<qint64> createTime;
    double textScale = 1.0;

    /// "windowType", "windowId" 3, "note", "draftModel", "appVersionNumber", "isSafetyBox",
    /// "createTime", "textScale" (a decimal text).
    [[nodiscard]] QJsonObject toJson() const;
    /// Unreadable parts are left at their defaults; a "textScale" that does not parse is 1.0.
    [[nodiscard]] static LongNoteWindowArgs fromJson(const QJsonObject& json);
};

/// The JSON text of `object`, compact.
[[nodiscard]] QString jsonText(const QJsonObject& object);

}  // namespace vorlen::long_note
