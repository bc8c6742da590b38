/*
 * Computes what the assistant's views show and where: citation links, attachment kinds and
 * captions, titles, times, and the geometry of menu, dialog and side panel. The functions keep no
 * state of their own and work from their arguments and fixed limits, so they can be called in any
 * order. Missing optional fields fall back to an empty text, zero or a fixed label.
 */
#include "assistant/assistant_view_rules.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace vorlen::assistant {

QString processCitationPatterns(const QString& markdown) {
    static const QRegularExpression citation(QStringLiteral(R"(\[citation:(\d+)\])"));
    QString out = markdown;
    // "[citation:3]" becomes a link with the text "3" whose target is the same for every citation.
    out.replace(citation, QStringLiteral("[\\1](") + kCitationTarget + QLatin1Char(')'));
    out.remove(QStringLiteral("<references>"));
    out.remove(QStringLiteral("<question>"));
    return out;
}

QString attachmentExtension(const ContentAnalysi& item) {
    QString name = item.fileName.value_or(QString());
    if (name.isEmpty()) {
        name = item.filePath.value_or(QString());
    }
    // The query goes before the last dot is sought: "a.png?v=1.2" gives "png", where the full
    // string would give "2".
    const qsizetype q = name.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        name.truncate(q);
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Expects lower case without the dot, as attachmentExtension returns it; "PNG" would not match.
bool isImageExtension(const QString& extension) {
    static const QStringList images{"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"};
    return images.contains(extension);
}

bool isVideoExtension(const QString& extension) {
    static const QStringList videos{"mp4", "mov", "m4v",  "avi", "mkv", "webm",
                                    "flv", "wmv", "mpeg", "mpg", "3gp"};
    return videos.contains(extension);
}

bool isPreviewableImage(const ContentAnalysi& item) {
    const qint64 type = item.contentType.value_or(0);
    // An item typed as an image counts whatever its name; a plain file needs a known extension.
    return type == content_type::kImage ||
           (type == content_type::kFile && isImageExtension(attachmentExtension(item)));
}

QString resourceSubTitle(const ContentAnalysi& item) {
    const qint64 state = item.uploadType.value_or(0);
    // An upload that is running or has failed hides the size.
    if (state == upload_type::kUploading) {
        return QStringLiteral("上传中...");
    }
    if (state == upload_type::kFailed) {
        return QStringLiteral("上传失败");
    }
    const qint64 bytes = item.fileSize.value_or(0);
    QString size = QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1);
    // Small files round down to zero, so 10 KB would read "0.0MB"; they show "0.1MB" instead. An
    // empty or unknown size keeps "0.0MB".
    if (bytes > 0 && size == QStringLiteral("0.0")) {
        size = QStringLiteral("0.1");
    }
    return size + QStringLiteral("MB");
}

QString attachmentTitle(const ContentAnalysi& item) {
    switch (item.contentType.value_or(0)) {
        case content_type::kNote:
            return item.parseResult.value_or(QString());
        case content_type::kFile:
        case content_type::kImage:
            return item.fileName.value_or(QString());
        default:
            return {};
    }
}

QString attachmentSubTitle(const ContentAnalysi& item) {
    switch (item.contentType.value_or(0)) {
        case content_type::kNote:
            return QStringLiteral("笔记");
        case content_type::kFile:
        case content_type::kImage:
            return resourceSubTitle(item);
        default:
            return {};
    }
}

QString assistantHeaderTitle(const std::optional<AiAssistantTypeModel>& model) {
    if (!model) {
        return QStringLiteral("VorlenAI");
    }
    const QString untitled = QStringLiteral("无标题笔记");
    if (!model->note) {
        return untitled;
    }
    const QString title = model->note->title.value_or(QString()).trimmed();
    if (!title.isEmpty()) {
        return title;
    }
    // A title that is blank after trimming gives way to the text drawn from the note's content,
    // and only then to the fixed label.
    const QString lead = ContentAnalysi::fromNote(*model->note).parseResult.value_or(QString()).trimmed();
    return lead.isEmpty() ? untitled : lead;
}

QString noteDetailTime(std::optional<qint64> createSeconds) {
    if (!createSeconds) {
        return {};
    }
    // Local time, with no zero padding: nine hours, four minutes and seven seconds read "9:4:7".
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*createSeconds);
    const QDate d = t.date();
    const QTime h = t.time();
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(h.hour())
        .arg(h.minute())
        .arg(h.second());
}

QPoint attachMenuPosition(const QRect& anchor, int windowWidth) {
    int x = anchor.x();
    // Keeps 16 pixels free at the window's right edge by moving the menu left.
    if (x + kAttachMenuWidth > windowWidth - 16) {
        x = windowWidth - kAttachMenuWidth - 16;
    }
    int y = anchor.y() - 208;
    // The menu goes above the anchor if it fits: an anchor at y 300 puts it at 92. At y 100 it
    // would start at -108, so it goes 8 pixels below the anchor instead.
    if (y < 16) {
        y = anchor.y() + anchor.height() + 8;
    }
    return {x, y};
}

QSize centredDialogSize(const QSize& window, int maxHeight) {
    // A window 700 high allows at most 610. The outer max keeps the height from going negative in
    // windows lower than 90.
    return {std::min(500, window.width()), std::max(0, std::min(maxHeight, window.height() - 90))};
}

double PanelWidthRules::maxWidth(double windowWidth) {
    // A window 1400 wide leaves 926 for the panel. Never falling below kMinWidth also keeps the
    // bounds of the clamp in dragged in order, which std::clamp requires.
    return std::max(kMinWidth, windowWidth - 400 - 64 - 10);
}

std::optional<double> PanelWidthRules::dragged(double width, double dx, double windowWidth,
                                               double leftPanelWidth) {
    // A positive dx narrows the panel and is accepted at once. Otherwise the list must keep more
    // than 405: with window 1400, left panel 200, width 400 and dx -50, the candidate is 450 and
    // the list keeps 686, so the drag is allowed.
    const double candidate = width - dx;
    const double listLeft = windowWidth - candidate - leftPanelWidth - 64;
    if (dx > 0 || listLeft > 405) {
        return std::clamp(candidate, kMinWidth, maxWidth(windowWidth));
    }
    // No value means the drag is refused, as distinct from a width held at a limit.
    return std::nullopt;
}

}  // namespace vorlen::assistant
