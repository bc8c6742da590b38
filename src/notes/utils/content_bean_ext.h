#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "foundation/enums.h"
#include "models/content_bean.h"

namespace vorlen::notes {

/// What every feature asks of a note: its block type, whether its attachment can go to the
/// server's transcription or video parsing, its creation time as text, the payloads of an edit
/// and of appended text, and the note with appended text.
class ContentBeanExt final {
public:
    /// The block type named by the note's type; text when none is.
    [[nodiscard]] static BlockType toBlockType(const ContentBean& note);
    /// A voice, audio or text-and-audio note, or a file note with a parsable audio file.
    [[nodiscard]] static bool isAudioNote(const ContentBean& note);
    /// A file note whose first attachment is an audio file the server transcribes.
    [[nodiscard]] static bool isAIParseAudioFile(const ContentBean& note);
    /// A video note whose first attachment is a video the server parses.
    [[nodiscard]] static bool isAIParseVideo(const ContentBean& note);
    /// Parsable, normal and not archived.
    [[nodiscard]] static bool isShowAIParse(const ContentBean& note);
    /// "2025-3-7 9:05:00" in local time (minutes and seconds padded); empty without a time.
    [[nodiscard]] static QString showCreateTime(const ContentBean& note);
    /// The body of an edit request ("/v1/block/update-block").
    [[nodiscard]] static QJsonObject requestEditParam(const ContentBean& note);
    /// The body of an appended text ("/v1/block/update-content"); `nowSeconds` stamps new tags.
    [[nodiscard]] static QJsonObject appendParam(const ContentBean& note, qint64 nowSeconds);
    /// The note with `operations` appended as its own text keeps them: a line break first when
    /// the content does not end with one (an empty item when nothing is added), inline tags split
    /// out and added to its tags, type "textAndImage", state `edit` (`add` while never sent) and
    /// uploading.
    [[nodiscard]] static ContentBean withAddedText(ContentBean note, const QJsonArray& operations);
};

}  // namespace vorlen::notes
