#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "models/content_bean.h"

namespace vorlen::exporting {

/// Writes notes into one offline page, "tavo_notes.html", with their pictures under "file/"
/// (user id / note id / name, as the server's package holds them) and local video, audio and
/// file attachments copied there. Everything taken from a note is escaped; colours are written
/// only when they parse, addresses only when they are http(s) or inside "file/".
class ExportHtmlService final {
public:
    static inline const QString kPageName = QStringLiteral("tavo_notes.html");

    struct Context {
        QString userId;
        /// The folder of the page's "file" sub-folder (local attachments are copied there).
        QString fileFolder;
        /// The signed-in user's media folder: only regular files inside it are copied.
        QString dataFolder;
        /// Names already taken in `fileFolder` ("name (2).ext" for the next of the same name).
        QSet<QString> usedNames;
    };

    /// Writes the page into `folder`; the error text when it could not be written.
    [[nodiscard]] static std::optional<QString> exportNotesToHtml(
        const QList<ContentBean>& notes, const QString& folder, Context context,
        const QDateTime& now = QDateTime::currentDateTime());
    /// The fragment of one note: its content as HTML, then its attachment gallery.
    [[nodiscard]] static QString convertNoteToHtml(const ContentBean& note, Context& context);

    [[nodiscard]] static QString htmlEscape(const QString& text);
    /// Escaped for an attribute value in double quotes.
    [[nodiscard]] static QString attributeEscape(const QString& text);
    /// A CSS colour from "#rgb", "#rrggbb", "#aarrggbb" (as rgba) or "rgb(...)"/"rgba(...)" of
    /// numbers; nothing for anything else.
    [[nodiscard]] static std::optional<QString> safeColour(const QString& value);
    /// The address when it is http(s) or a relative path under "file/" without "..".
    [[nodiscard]] static std::optional<QString> safeAddress(const QString& value);
    /// A copy of a local attachment in the file folder under a name of its own, or nothing.
    [[nodiscard]] static std::optional<QString> prepareMedia(const Media& media, Context& context);
};

}  // namespace vorlen::exporting
