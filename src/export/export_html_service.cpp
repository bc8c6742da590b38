/*
 * Turns a list of notes into one HTML page with a "file" folder beside it. exportNotesToHtml
 * writes the page's head, calls convertNoteToHtml for the notes in turn and saves the result.
 * Within a note, inline runs gather in a line buffer until a line feed comes, and blockHtml then
 * wraps the line by its attributes; embeds and the gallery add media. Pictures get the address
 * where the unpacked package holds them, while other local files are copied by prepareMedia. The
 * Context goes through all of this by reference, so a file name taken by one note stays taken for
 * the next.
 */
#include "export/export_html_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSaveFile>

#include "foundation/local_log.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::exporting {
namespace {

// Joined into the page with +, not used as a template: QString::arg would read the %3C and %23 of
// the drawn check box as place markers. The eight ql-indent classes match the range that blockHtml
// clamps an indent to.
const QString kStyle = QStringLiteral(
    "body { font-family: -apple-system, Segoe UI, Roboto, Helvetica, Arial, sans-serif; line-height: 1.6; "
    "padding: 24px; background: #f9f9f9; font-size: 14px; }\n"
    "* { padding: 0; margin: 0; }\n"
    ".container { width: 750px; margin: 0 auto; }\n"
    "article.note-card { background: #fff; padding: 20px; border-radius: 8px; margin-bottom: 24px; "
    "box-shadow: 0 1px 2px rgba(0,0,0,0.06), 0 0 0 1px rgba(0,0,0,0.04); }\n"
    ".note-meta { font-size: 13px; color: #666; margin-bottom: 6px; }\n"
    "h1 { font-size: 1.5rem; }\n"
    "h1.note-title { font-size: 1.25rem; margin: 4px 0 8px; color: #007AFF; }\n"
    "p { margin: 8px 0; word-wrap: break-word; word-break: break-all; overflow-wrap: anywhere; }\n"
    "img { max-width: 100%; height: auto; border-radius: 4px; }\n"
    "div, span { word-wrap: break-word; word-break: break-all; overflow-wrap: anywhere; }\n"
    "blockquote { margin: 8px 0; padding: 8px 12px; background: #f1f1f1; border-left: 4px solid #08B860; "
    "word-wrap: break-word; word-break: break-all; overflow-wrap: anywhere; }\n"
    "a { color: #08B860; text-decoration: none; word-break: break-all; overflow-wrap: anywhere; }\n"
    ".mentionTypStyle { color: #08B860; }\n"
    "li[data-checked=\"true\"], li[data-checked=\"false\"] { list-style: none; }\n"
    "li[data-checked=\"true\"]::before { content: \"\"; display: inline-block; width: 18px; height: 18px; "
    "vertical-align: middle; margin-right: 8px; background-image: url(\"data:image/svg+xml;utf8,"
    "%3Csvg xmlns='http://www.w3.org/2000/svg' width='18' height='18' viewBox='0 0 18 18'%3E"
    "%3Crect width='18' height='18' rx='4' fill='%234CAF50'/%3E"
    "%3Cpath d='M4.5 9.5l3 3 6-6.5' fill='none' stroke='white' stroke-width='2' stroke-linecap='round' "
    "stroke-linejoin='round'/%3E%3C/svg%3E\"); }\n"
    "li[data-checked=\"false\"]::before { content: \"\"; display: inline-block; width: 14px; height: 14px; "
    "vertical-align: middle; margin-right: 8px; border: 2px solid #CCC; border-radius: 4px; }\n"
    ".ql-indent-1 { padding-left: 3em; }\n.ql-indent-2 { padding-left: 6em; }\n"
    ".ql-indent-3 { padding-left: 9em; }\n.ql-indent-4 { padding-left: 12em; }\n"
    ".ql-indent-5 { padding-left: 15em; }\n.ql-indent-6 { padding-left: 18em; }\n"
    ".ql-indent-7 { padding-left: 21em; }\n.ql-indent-8 { padding-left: 24em; }\n"
    "ul ul, ol ol, ul ol, ol ul { margin-left: 2em; }\n");

/// The product's mark for the page's head: a 360 x 160 PNG drawn once, shapes only (no font is
/// needed on the worker that writes the page).
const QByteArray& logoPng() {
    static const QByteArray png = [] {
        QImage image(360, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner braces end the painter before the image is saved, so no drawing is still
            // pending on it.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath mark;
            mark.addRoundedRect(QRectF(8, 8, 144, 144), 36, 36);
            p.fillPath(mark, QColor(0x08, 0xB8, 0x60));
            QPen stroke(Qt::white, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(stroke);
            p.drawPolyline(QPolygonF{QPointF(44, 48), QPointF(80, 116), QPointF(116, 48)});
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x33, 0x33, 0x33));
            p.drawRoundedRect(QRectF(176, 52, 168, 20), 10, 10);
            p.setBrush(QColor(0x99, 0x99, 0x99));
            p.drawRoundedRect(QRectF(176, 90, 112, 16), 8, 8);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// Backslashes become slashes first, so "C:\pics\a.png" and "pics/a.png" both give "a.png". A path
// that ends in a slash gives an empty string, which callers take as no name.
QString lastComponent(const QString& path) {
    return QString(path).replace(u'\\', u'/').section(u'/', -1);
}

// Accepts 18 and "18px" alike, both giving "font-size: 18px;". The range test also refuses 0,
// negative numbers, infinity and NaN; such values give no style at all.
QString sizeStyle(const QJsonValue& value) {
    const QString text = value.toVariant().toString().trimmed();
    bool ok = false;
    const double n = QString(text).remove(QStringLiteral("px")).toDouble(&ok);
    if (ok && n > 0 && n < 1000) {
        return QStringLiteral("font-size: %1px;").arg(n);
    }
    if (text == QLatin1String("small")) {
        return QStringLiteral("font-size: 0.75em;");
    }
    if (text == QLatin1String("large")) {
        return QStringLiteral("font-size: 1.5em;");
    }
    if (text == QLatin1String("huge")) {
        return QStringLiteral("font-size: 2.5em;");
    }
    return {};
}

/// One text run with its inline attributes.
QString runHtml(const QString& text, const QJsonObject& a) {
    // The text is escaped before any tag is put round it; escaping later would turn the tags
    // themselves into visible text.
    QString html = ExportHtmlService::htmlEscape(text);
    QString style;
    if (const auto colour = ExportHtmlService::safeColour(a.value("color").toString())) {
        style += QStringLiteral("color: ") + *colour + u';';
    }
    if (const auto colour = ExportHtmlService::safeColour(a.value("background").toString())) {
        style += QStringLiteral("background-color: ") + *colour + u';';
    }
    if (a.contains("size")) {
        style += sizeStyle(a.value("size"));
    }
    QString cls;
    const QString type = a.value("type").toString();
    if (type == QLatin1String("tag")) {
        cls = QStringLiteral("tag-style");
        style += QStringLiteral("color:#5498FF;");
    } else if (type == QLatin1String("mention")) {
        cls = QStringLiteral("mention-style");
        style += QStringLiteral("color:#409EFF;");
    }
    // Each format wraps what is there already, so bold is innermost: a bold italic run gets strong
    // inside em.
    if (a.value("bold").toBool()) {
        html = QStringLiteral("<strong>") + html + QStringLiteral("</strong>");
    }
    if (a.value("italic").toBool()) {
        html = QStringLiteral("<em>") + html + QStringLiteral("</em>");
    }
    if (a.value("underline").toBool()) {
        html = QStringLiteral("<u>") + html + QStringLiteral("</u>");
    }
    if (a.value("strike").toBool()) {
        html = QStringLiteral("<s>") + html + QStringLiteral("</s>");
    }
    // The link sits inside the span added below, so its own inline colour wins over the run's
    // colour. An address that safeAddress refuses leaves the text without a link.
    if (const auto href = ExportHtmlService::safeAddress(a.value("link").toString())) {
        html = QStringLiteral("<a class=\"mention-style\" href=\"") +
               ExportHtmlService::attributeEscape(*href) + QStringLiteral("\" style=\"color:#08B860;\">") +
               html + QStringLiteral("</a>");
    }
    if (!style.isEmpty() || !cls.isEmpty()) {
        html = QStringLiteral("<span") +
               (cls.isEmpty() ? QString() : QStringLiteral(" class=\"") + cls + u'"') +
               (style.isEmpty()
                    ? QString()
                    : QStringLiteral(" style=\"") + ExportHtmlService::attributeEscape(style) + u'"') +
               u'>' + html + QStringLiteral("</span>");
    }
    return html;
}

QString imageHtml(const QString& path, int width = 0, int height = 0) {
    const std::optional<QString> src = ExportHtmlService::safeAddress(path);
    if (!src) {
        return {};
    }
    QString size;
    if (width > 0 && height > 0) {
        size = QStringLiteral(" width=\"%1\" height=\"%2\"").arg(width).arg(height);
    }
    return QStringLiteral("<img src=\"") + ExportHtmlService::attributeEscape(*src) + u'"' + size +
           QStringLiteral(">");
}

// Builds the address only and does not look for the file: the picture is expected where the
// package was unpacked. User 7, note n1 and a.png give "file/7/n1/a.png", as long as sanitising
// changes none of the parts.
QString picturePath(const ContentBean& note, const QString& name, const ExportHtmlService::Context& c) {
    const QString file = TransferFilePath::sanitizeFileName(name);
    return QStringLiteral("file/") + TransferFilePath::sanitizeFileName(c.userId) + u'/' +
           TransferFilePath::sanitizeFileName(note.unique_id.value_or(QString())) + u'/' + file;
}

// The known kinds are tried in a fixed order and the first one present decides; an unknown embed
// gives an empty string and so leaves no trace in the page. The Context can change here, since a
// copied file takes a name in it.
QString embedHtml(const QJsonObject& embed, const ContentBean& note, ExportHtmlService::Context& c) {
    // An embed's value comes either as an object or as a string holding one in JSON. A string that
    // does not parse to an object is returned unchanged, which a mention relies on for its plain
    // title.
    auto valueOf = [&](const QString& key) {
        QJsonValue v = embed.value(key);
        if (v.isString()) {
            const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
            if (doc.isObject()) {
                v = doc.object();
            }
        }
        return v;
    };
    if (embed.contains("styled-image")) {
        const QJsonObject o = valueOf("styled-image").toObject();
        QString name = o.value("name").toString();
        // The name falls back to the last part of the local path, then to that of the address.
        // QUrl's path leaves the query out, so "a.png?x=1" gives "a.png".
        if (name.isEmpty()) {
            name = lastComponent(o.value("path").toString());
        }
        if (name.isEmpty()) {
            name = lastComponent(QUrl(o.value("url").toString()).path());
        }
        return name.isEmpty() ? QString()
                              : QStringLiteral("<div>") + imageHtml(picturePath(note, name, c)) +
                                    QStringLiteral("</div>");
    }
    for (const char* kind : {"styled-video", "styled-audio", "styled-file"}) {
        if (!embed.contains(QLatin1String(kind))) {
            continue;
        }
        const QJsonObject o = valueOf(QLatin1String(kind)).toObject();
        Media m;
        m.path = o.value("path").toString();
        m.url = o.value("url").toString();
        m.name = o.value("name").toString();
        // A local copy comes first; the remote address is used when prepareMedia copies nothing.
        // With neither, safeAddress refuses the empty text and the embed is dropped.
        const QString source = ExportHtmlService::prepareMedia(m, c).value_or(m.url.value_or(QString()));
        const std::optional<QString> src = ExportHtmlService::safeAddress(source);
        if (!src) {
            return {};
        }
        const QString address = ExportHtmlService::attributeEscape(*src);
        if (QLatin1String(kind) == QLatin1String("styled-video")) {
            return QStringLiteral("<video controls src=\"") + address + QStringLiteral("\"></video>");
        }
        if (QLatin1String(kind) == QLatin1String("styled-audio")) {
            return QStringLiteral("<audio controls src=\"") + address + QStringLiteral("\"></audio>");
        }
        const QString label = m.name->isEmpty() ? lastComponent(*src) : *m.name;
        return QStringLiteral("<a download href=\"") + address + QStringLiteral("\">") +
               ExportHtmlService::htmlEscape(label) + QStringLiteral("</a>");
    }
    if (embed.contains("styled-embedQuote-mention")) {
        const QJsonValue v = valueOf("styled-embedQuote-mention");
        const QString title =
            v.isObject() ? v.toObject().value("title").toString() : v.toVariant().toString();
        return QStringLiteral("<span class=\"mentionTypStyle\">") + ExportHtmlService::htmlEscape(title) +
               QStringLiteral("</span>");
    }
    if (embed.contains("table")) {
        const QJsonValue v = valueOf("table");
        if (!v.isObject()) {
            return {};
        }
        QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>");
        for (const QJsonValue& h : v.toObject().value("headers").toArray()) {
            html += QStringLiteral("<th>") + ExportHtmlService::htmlEscape(h.toVariant().toString()) +
                    QStringLiteral("</th>");
        }
        html += QStringLiteral("</tr>");
        for (const QJsonValue& row : v.toObject().value("rows").toArray()) {
            html += QStringLiteral("<tr>");
            for (const QJsonValue& cell : row.toArray()) {
                html += QStringLiteral("<td>") + ExportHtmlService::htmlEscape(cell.toVariant().toString()) +
                        QStringLiteral("</td>");
            }
            html += QStringLiteral("</tr>");
        }
        return html + QStringLiteral("</table>");
    }
    if (embed.contains("latex-math")) {
        return QStringLiteral("<span>\\(") +
               ExportHtmlService::htmlEscape(embed.value("latex-math").toString()) +
               QStringLiteral("\\)</span>");
    }
    return {};
}

// openList carries the tag of the list still open, "ol" or "ul", from one call to the next; empty
// means none. Two ordered lines and a plain one give an opened ol with an item, a second item,
// then the closing tag followed by the paragraph. The caller closes the list left open after the
// last line.
QString blockHtml(const QString& inner, const QJsonObject& line, QString& openList) {
    QString out;
    const QString list = line.value("list").toString();
    const QString listTag = list == QLatin1String("ordered") ? QStringLiteral("ol") : QStringLiteral("ul");
    if (!openList.isEmpty() && (list.isEmpty() || listTag != openList)) {
        out += QStringLiteral("</") + openList + u'>';
        openList.clear();
    }
    // Clamped to the classes the stylesheet has: 12 becomes 8, and -3 becomes 0, which writes no
    // class.
    const qint64 indent = std::clamp<qint64>(line.value("indent").toInteger(), 0, 8);
    const QString cls = indent > 0 ? QStringLiteral(" class=\"ql-indent-%1\"").arg(indent) : QString();
    if (!list.isEmpty()) {
        if (openList.isEmpty()) {
            out += u'<' + listTag + u'>';
            openList = listTag;
        }
        QString checked;
        if (list == QLatin1String("checked") || list == QLatin1String("unchecked")) {
            checked = QStringLiteral(" data-checked=\"%1\"")
                          .arg(list == QLatin1String("checked") ? "true" : "false");
        }
        return out + QStringLiteral("<li") + cls + checked + u'>' + inner + QStringLiteral("</li>");
    }
    // The order decides when a line carries several attributes: list wins over header, header over
    // quote and quote over code. A header outside 1 to 6 falls through to the cases below.
    const qint64 header = line.value("header").toInteger();
    if (header >= 1 && header <= 6) {
        return out + QStringLiteral("<h%1%2>").arg(header).arg(cls) + inner +
               QStringLiteral("</h%1>").arg(header);
    }
    if (line.value("blockquote").toBool()) {
        return out + QStringLiteral("<blockquote>") + inner + QStringLiteral("</blockquote>");
    }
    if (line.value("code-block").toBool()) {
        return out + QStringLiteral("<pre>") + inner + QStringLiteral("</pre>");
    }
    // An empty paragraph would collapse to no height, so the br keeps a blank line of the note
    // visible.
    return out + QStringLiteral("<p") + cls + u'>' + (inner.isEmpty() ? QStringLiteral("<br>") : inner) +
           QStringLiteral("</p>");
}

// The width and height apply to pictures alone; other attachments become download links. One with
// neither a local copy nor a usable address is left out.
QString gallery(const ContentBean& note, ExportHtmlService::Context& c, int width, int height) {
    QString html = QStringLiteral("<div class=\"attachments\">");
    for (const Media& m : note.attachment.value_or(MediaList())) {
        QString name = m.name.value_or(QString());
        if (name.isEmpty()) {
            name = lastComponent(m.path.value_or(QString()));
        }
        static const QStringList kPictures{"jpg", "jpeg", "png", "gif", "bmp", "webp", "svg"};
        if (kPictures.contains(QFileInfo(name).suffix().toLower())) {
            html += imageHtml(picturePath(note, name, c), width, height);
            continue;
        }
        const QString source = ExportHtmlService::prepareMedia(m, c).value_or(m.url.value_or(QString()));
        if (const auto src = ExportHtmlService::safeAddress(source)) {
            html += QStringLiteral("<div><a download href=\"") + ExportHtmlService::attributeEscape(*src) +
                    QStringLiteral("\">") +
                    ExportHtmlService::htmlEscape(name.isEmpty() ? lastComponent(*src) : name) +
                    QStringLiteral("</a></div>");
        }
    }
    return html + QStringLiteral("</div>");
}

}  // namespace

QString ExportHtmlService::htmlEscape(const QString& text) {
    QString out = text;
    // The ampersand goes first: replaced later, it would also hit the entities just written, and
    // "<" would end up as "&amp;lt;".
    return out.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

QString ExportHtmlService::attributeEscape(const QString& text) {
    // The quotes are replaced after htmlEscape for the same reason. Both kinds are covered, so a
    // value cannot end its attribute early.
    return htmlEscape(text).replace(u'"', QLatin1String("&quot;")).replace(u'\'', QLatin1String("&#39;"));
}

// The result goes into a style attribute, so a value passes only as a whole: the patterns are
// anchored at both ends, and anything after the colour makes it fail.
std::optional<QString> ExportHtmlService::safeColour(const QString& value) {
    const QString v = value.trimmed();
    static const QRegularExpression kHex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    // Eight digits hold alpha first, whereas CSS reads it last, so they are rewritten: "#80FF0000"
    // has alpha 128 and becomes rgba(255, 0, 0, a) with a about 0.5.
    static const QRegularExpression kArgb(
        QStringLiteral("^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$"));
    static const QRegularExpression kRgb(QStringLiteral(
        "^rgba?\\(\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*(,\\s*(0|1|0?\\.\\d+|1\\.0)\\s*)?\\)$"));
    if (kHex.match(v).hasMatch() || kRgb.match(v).hasMatch()) {
        return v;
    }
    if (const QRegularExpressionMatch m = kArgb.match(v); m.hasMatch()) {
        const auto byte = [&](int i) { return m.captured(i).toInt(nullptr, 16); };
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(byte(2))
            .arg(byte(3))
            .arg(byte(4))
            .arg(byte(1) / 255.0);
    }
    return std::nullopt;
}

// Everything not listed here is refused, such as script, data and absolute file addresses. The
// text comes back trimmed but otherwise unchanged, so the caller still has to escape it for the
// attribute.
std::optional<QString> ExportHtmlService::safeAddress(const QString& value) {
    const QString v = value.trimmed();
    const QUrl url(v);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.isValid() &&
        !url.host().isEmpty()) {
        return v;
    }
    if (v.startsWith(QLatin1String("file/")) && !v.contains(QLatin1String("..")) && !v.contains(u'\\') &&
        !v.contains(u':')) {
        return v;
    }
    return std::nullopt;
}

// Copies the attachment and gives its address relative to the page. Nothing means no copy was
// made, and the callers then fall back to the remote address.
std::optional<QString> ExportHtmlService::prepareMedia(const Media& media, Context& context) {
    const QString path = media.path.value_or(QString());
    if (path.isEmpty() || context.dataFolder.isEmpty() || context.fileFolder.isEmpty()) {
        return std::nullopt;
    }
    const QString local = QFileInfo(path).isAbsolute() ? path : QDir(context.dataFolder).filePath(path);
    const QFileInfo info(local);
    // canonicalFilePath resolves links, so a link inside the folder is judged by the file it leads
    // to; the copy below reads that same resolved path.
    if (!info.exists() || !info.isFile() ||
        !TransferFilePath::isInside(info.canonicalFilePath(), context.dataFolder)) {
        return std::nullopt;
    }
    QString name = TransferFilePath::sanitizeFileName(media.name.value_or(info.fileName()));
    if (name.isEmpty()) {
        name = QStringLiteral("file");
    }
    // Numbered names start from the first name, not the last one tried: "a.txt", "a (2).txt", "a
    // (3).txt". With several dots only the last part counts as the extension, so "b.tar.gz"
    // becomes "b.tar (2).gz".
    const QFileInfo parts(name);
    QString unique = name;
    // Names are compared in lower case because "A.txt" and "a.txt" are one file on some file
    // systems. The check on disk also catches files left by an earlier export or brought by the
    // package.
    for (int n = 2; context.usedNames.contains(unique.toLower()) ||
                    QFileInfo::exists(QDir(context.fileFolder).filePath(unique));
         ++n) {
        unique = parts.completeBaseName() + QStringLiteral(" (%1)").arg(n) +
                 (parts.suffix().isEmpty() ? QString() : u'.' + parts.suffix());
    }
    if (!QFile::copy(info.canonicalFilePath(), QDir(context.fileFolder).filePath(unique))) {
        return std::nullopt;
    }
    context.usedNames.insert(unique.toLower());
    return QStringLiteral("file/") + unique;
}

// line holds the inline HTML gathered since the last line feed, and openList the list that
// blockHtml has left open; both run across items, as one line can be made of several runs.
QString ExportHtmlService::convertNoteToHtml(const ContentBean& note, Context& context) {
    const ContentList items = note.content.value_or(ContentList());
    const bool media = !note.attachment.value_or(MediaList()).isEmpty();
    if (items.isEmpty()) {
        return media ? gallery(note, context, 60, 65) : QString();
    }
    QString html;
    QString line;
    QString openList;
    for (const ContentItem& item : items) {
        const QJsonObject op = item.toShowJson();
        const QJsonValue insert = op.value("insert");
        const QJsonObject attributes = op.value("attributes").toObject();
        if (insert.isObject()) {
            // Text before an embed has no line attributes yet, so it is written as a plain
            // paragraph to keep the order of text and media.
            if (!line.isEmpty()) {
                html += blockHtml(line, {}, openList);
                line.clear();
            }
            html += embedHtml(insert.toObject(), note, context);
            continue;
        }
        // A stored run carries the attributes of its line itself; without a line feed of its
        // own it still ends that line.
        static const QStringList kLineKeys{"header", "list", "align", "indent", "blockquote", "code-block"};
        bool endsLine = false;
        for (const QString& key : kLineKeys) {
            endsLine = endsLine || attributes.contains(key);
        }
        QString value = insert.toString();
        // A header run "Title" becomes "Title\n" and is closed as a heading straight away instead
        // of waiting in the line buffer. One that already ends in a feed gets no second, which
        // would add a blank line.
        if (endsLine && !value.endsWith(u'\n')) {
            value += u'\n';
        }
        // "a\nb" splits into "a" and "b": the first is closed as a line, the second waits for the
        // next item. "a\n" splits into "a" and an empty piece, which adds nothing.
        const QStringList pieces = value.split(u'\n');
        for (int i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].isEmpty()) {
                line += runHtml(pieces[i], attributes);
            }
            // Each piece but the last was followed by a feed. The attributes of the item holding
            // the feed format the whole line, including runs gathered from earlier items.
            if (i + 1 < pieces.size()) {
                html += blockHtml(line, attributes, openList);
                line.clear();
            }
        }
    }
    if (!line.isEmpty()) {
        html += blockHtml(line, {}, openList);
    }
    // The list has to end before the gallery is added, or the attachments would land inside it.
    if (!openList.isEmpty()) {
        html += QStringLiteral("</") + openList + u'>';
    }
    if (media && note.type.value_or(QString()) != QLatin1String("longNote")) {
        html += gallery(note, context, 100, 100);
    }
    return html;
}

// Returns nothing on success. The Context is taken by value: names taken here do not reach the
// caller, while all notes of this page share the one copy.
std::optional<QString> ExportHtmlService::exportNotesToHtml(const QList<ContentBean>& notes,
                                                            const QString& folder, Context context,
                                                            const QDateTime& now) {
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("file"))) {
        return QStringLiteral("无法创建导出目录");
    }
    context.fileFolder = dir.filePath(QStringLiteral("file"));
    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n");
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    page +=
        QStringLiteral("<title>Tavo Notes Export</title>\n<style>\n") + kStyle + QStringLiteral("</style>\n");
    page += QStringLiteral("</head><body><div class=\"container\" style=\"margin-bottom: 12px;\">\n");
    page +=
        QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(logoPng().toBase64()) +
        QStringLiteral("\" alt=\"Logo\" style=\"height: 40px; display: inline; vertical-align: bottom;\">\n");
    page += QStringLiteral(
                "<span style=\"padding-left: 20px; padding-bottom: 4px; vertical-align: bottom;\">于 ") +
            now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" 导出 ") +
            QString::number(notes.size()) +
            QStringLiteral("条笔记</span>\n</div>\n<div class=\"container\">\n");
    for (const ContentBean& note : notes) {
        page += QStringLiteral("<article class=\"note-card\">\n<div class=\"note-meta\">") +
                htmlEscape(note.getCreateTimeYMDHM()) + QStringLiteral("</div>\n  <section>\n") +
                convertNoteToHtml(note, context) + QStringLiteral("\n  </section>\n</article>\n");
    }
    page += QStringLiteral("</div></body></html>\n");
    // QSaveFile writes to a temporary file and replaces the page on commit, so a failure leaves an
    // earlier page as it was.
    QSaveFile file(dir.filePath(kPageName));
    if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit()) {
        LogUtils::e(QStringLiteral("HTML文件写入失败"));
        return QStringLiteral("HTML文件写入失败");
    }
    return std::nullopt;
}

}  // namespace vorlen::exporting
