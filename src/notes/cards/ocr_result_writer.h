#pragma once

#include <QString>

#include "foundation/result.h"
#include "models/content_bean.h"

namespace vorlen::db {
class DBManager;
}

namespace vorlen::notes::cards {

/// Writes a finished recognition into its note.
class OcrResultWriter {
public:
    virtual ~OcrResultWriter() = default;
    /// Appends the Markdown text to the note; the written note, or why it was not written.
    virtual Result<ContentBean> writeOcrResult(const QString& uniqueId, const QString& markdown) = 0;
};

/// The note's operations after the text was appended to it (shown list, detail pages, server copy).
using NoteWrittenCallback = std::function<void(const ContentBean& note)>;

/// Appends the converted text to the stored note of the signed-in user: a line break first
/// when the content does not end with one, type "textAndImage", a lone leading "\n" dropped.
class StoreOcrResultWriter final : public OcrResultWriter {
public:
    StoreOcrResultWriter(db::DBManager& store, QString userId, NoteWrittenCallback written = {});
    Result<ContentBean> writeOcrResult(const QString& uniqueId, const QString& markdown) override;

    /// The note's content with the Markdown's operations appended.
    [[nodiscard]] static ContentList appendMarkdown(const ContentList& content, const QString& markdown);

private:
    db::DBManager& _store;
    QString _userId;
    NoteWrittenCallback _written;
};

}  // namespace vorlen::notes::cards
