/*
 * Derives what a note card shows and offers from the note's fields and a few layout numbers. The
 * functions keep no state: they return plain values, and drawing or opening is left to the caller.
 * For the body, the type text picks a kind and the kind, with the link and summary state, picks
 * the parts. For the header, upload state, permissions, vault and display place decide an ordered
 * list of actions.
 */
#include "notes/cards/card_rules.h"

#include <QStringList>
#include <QUrlQuery>

#include "notes/content_utils.h"
#include "sync/handlers/note_store_writes.h"

namespace vorlen::notes::cards {
namespace {

// A failed link is left out here, unlike in linkBusy, so such a note keeps its append and to-do
// actions while its body shows the extract box.
bool parsing(const ContentBean& note) {
    const ParseLinkStatus s = note.parseLinkStatus();
    return s == ParseLinkStatus::waiting || s == ParseLinkStatus::parsing;
}

bool isUploading(const ContentBean& note) {
    return note.isUploadSuccess == UploadStatusType::uploading;
}

// Up to three leading numbers of a version text; parts that are not numbers end it.
QList<int> versionNumbers(const QString& text) {
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || out.size() == 3) {
            break;
        }
        out.append(n);
    }
    return out;
}

// Whole numbers get a decimal part, so 116 becomes "116.0", while 39.9 stays "39.9". Text in
// exponent form is left alone, since ".0" after an exponent would not be a number.
QString decimal(double v) {
    QString s = QString::number(v, 'g', 15);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        s += QStringLiteral(".0");
    }
    return s;
}

}  // namespace

BodyKind bodyKindForType(const QString& type) {
    if (type == QLatin1String("text") || type == QLatin1String("textAndImage") ||
        type == QLatin1String("longNote")) {
        return BodyKind::text;
    }
    if (type == QLatin1String("image")) {
        return BodyKind::image;
    }
    if (type == QLatin1String("video")) {
        return BodyKind::video;
    }
    if (type == QLatin1String("textAndVideo")) {
        return BodyKind::textAndVideo;
    }
    if (type == QLatin1String("file")) {
        return BodyKind::file;
    }
    if (type == QLatin1String("location")) {
        return BodyKind::location;
    }
    if (type == QLatin1String("voice") || type == QLatin1String("audio")) {
        return BodyKind::voice;
    }
    return BodyKind::empty;
}

bool linkBusy(const ContentBean& note) {
    const ParseLinkStatus s = note.parseLinkStatus();
    return s == ParseLinkStatus::waiting || s == ParseLinkStatus::parsing || s == ParseLinkStatus::failed;
}

BodyParts bodyPartsFor(const ContentBean& note) {
    BodyParts p;
    const QString type = note.type.value_or(QString());
    const bool summary = note.collectSummaryType == 1;
    switch (bodyKindForType(type)) {
        case BodyKind::text:
            p.text = true;
            // A long note shows neither the extract box nor pictures. For the other text types at
            // most one of the two is set, and a summary row replaces both.
            if (type != QLatin1String("longNote")) {
                p.extractBox = linkBusy(note) && !summary;
                p.pictures = !linkBusy(note) && !summary;
            }
            p.aiSummary = summary;
            break;
        case BodyKind::image:
            p.ocrStatus = true;
            p.pictures = true;
            break;
        case BodyKind::video:
            p.video = true;
            break;
        case BodyKind::textAndVideo:
            p.text = true;
            p.extractBox = linkBusy(note);
            p.video = !linkBusy(note);
            break;
        case BodyKind::file: {
            p.text = !note.isContentEmpty();
            // A missing status counts as 0 and shows no row. The values 1, 3 and 5 are the ones
            // fileSummaryLook has a look for, so the two places must change together.
            const qint64 s = note.fileSummaryStatus.value_or(0);
            p.fileSummary = s == 1 || s == 3 || s == 5;
            p.file = true;
            break;
        }
        case BodyKind::location:
            p.location = true;
            p.text = true;
            break;
        case BodyKind::voice:
            // The transcript above the voice body, once the content holds one.
            p.text = note_writes::isTransTextStatus(note) == TransTexting::transTextSuccess;
            p.voice = true;
            break;
        case BodyKind::empty:
            break;
    }
    return p;
}

HeaderModel buildHeader(const ContentBean& note, double width, std::optional<NoteShowType> showType) {
    HeaderModel h;
    // The early return leaves every other field at its default, so a caller has to test hidden
    // first.
    if (note.isEdit.value_or(false)) {
        h.hidden = true;
        return h;
    }
    h.compact = width <= kCompactHeaderWidth;
    const bool pending = note.isUploadSuccess == UploadStatusType::uploading ||
                         note.isUploadSuccess == UploadStatusType::notUpload;
    const bool failed = note.isUploadSuccess == UploadStatusType::uploadFail;
    const bool canEdit = ContentUtils::getIsEdit(note);
    const bool canCopy = ContentUtils::getIsCopy(note) && !note.isContentEmpty();
    const bool transcriptMissing = ContentUtils::isTransTextFail(note);
    const bool inQuote = showType == NoteShowType::quoteDialog;
    const bool vault = note.isVault == 1;
    h.toBottomMark = note.is_toBottom == 1;
    h.pinned = note.isTop > 0;
    h.timeText = note.getCreateTime();
    h.folderChip = !(vault || note.archiveStatus == NoteArchiveStatus::ARCHIVE || note.status == 2);
    h.draggable = !vault && !inQuote;

    // Only actions added through the lambda lose their label in a compact header. Waiting, resend,
    // the draft tag and share are appended directly with showLabel set, whatever the width.
    const bool labels = !h.compact;
    auto add = [&](HeaderActionId id, const char* label, const char* icon, bool active = false,
                   bool dimmed = false) {
        h.actions.append({id, QString::fromUtf8(label), QString::fromLatin1(icon), labels, active, dimmed});
    };
    // Pending and failed are different values of the same field, so exactly one of waiting, resend
    // and the draft tag leads the list.
    if (pending) {
        h.actions.append({HeaderActionId::waiting, QStringLiteral("待同步"), {}, true});
    }
    if (failed) {
        h.actions.append({HeaderActionId::resend, QStringLiteral("点击重发"), {}, true});
    }
    if (!pending && !failed) {
        h.actions.append({HeaderActionId::draftTag, {}, {}, true});
    }
    if (canEdit) {
        add(HeaderActionId::edit, "编辑", "assets/svg/ic_edit.svg");
    }
    if (transcriptMissing) {
        add(HeaderActionId::editDimmed, "编辑", "assets/svg/ic_edit.svg", false, true);
    }
    if (!parsing(note) && !inQuote) {
        add(HeaderActionId::append, "追记", "assets/svg/append_note.svg");
    }
    if (transcriptMissing) {
        add(HeaderActionId::copyDimmed, "复制", "assets/svg/ic_copy.svg", false, true);
    }
    // The to-do action keeps one id in both states; the label, the icon and the active flag tell
    // whether a tap sets or removes the mark.
    if (!parsing(note) && !vault && !inQuote) {
        if (note.is_todo == 1) {
            add(HeaderActionId::todo, "取消待办", "assets/svg/ic_collection_action.svg", true);
        } else {
            add(HeaderActionId::todo, "待办", "assets/svg/ic_collection.svg");
        }
    }
    if (canCopy) {
        add(HeaderActionId::copy, "复制", "assets/svg/ic_copy.svg");
    }
    h.actions.append(
        {HeaderActionId::share, QStringLiteral("分享"), QStringLiteral("assets/svg/ic_share.svg"), true});
    return h;
}

std::optional<QString> refusalWhileUploading(const ContentBean& note, const QString& operation) {
    // Only the running upload refuses. A note that failed or has not started uploading passes this
    // check.
    if (isUploading(note) && operation != QLatin1String("delete")) {
        return QStringLiteral("请先上传笔记");
    }
    return std::nullopt;
}

QString folderChipName(const QString& name, double headerWidth) {
    // At width 620 "abcde" becomes "abcd...", while "abcd" stays whole; at 621 nothing is cut.
    if (headerWidth <= 620 && name.size() > 4) {
        return name.left(4) + QStringLiteral("...");
    }
    return name;
}

bool isOpenableUrl(const QString& url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) {
        return false;
    }
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QUrl> locationMapUrl(const QString& location, const QUrl& mapBase) {
    // Parts after the second are ignored, and a single part gives no link. "116,39.9" yields
    // position=116.0,39.9.
    const QStringList parts = location.split(QLatin1Char(','));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const double x = parts[0].trimmed().toDouble();  // 0 for a part that is not a number
    const double y = parts[1].trimmed().toDouble();
    QUrl url = mapBase;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("position"), decimal(x) + QLatin1Char(',') + decimal(y));
    // Replaces any query that mapBase already carried; its other parts are kept.
    url.setQuery(query);
    return url;
}

std::optional<std::pair<QString, QString>> locationLabelLines(const ContentBean& note) {
    if (note.content && !note.content->isEmpty()) {
        return std::nullopt;
    }
    // A missing attr or label leaves an empty text, which splits into one part and so ends in
    // nullopt below. "Park,Street 5,City" gives "Park" and "City"; the middle part is dropped.
    const QString label = note.attr ? note.attr->value(QStringLiteral("label")).toString() : QString();
    const QStringList parts = label.split(QLatin1Char(','));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return std::pair{parts.first(), parts.last()};
}

SummaryVideoOpen summaryVideoOpen(const ContentBean& note) {
    if (!note.attachment || note.attachment->isEmpty()) {
        return {};
    }
    const Media& first = note.attachment->first();
    // Up to here the result has videoPicture false. Once the first attachment passes as an
    // embedded video, each return below sets it true, even when there is no target.
    if (first.isIframe != 1 || first.sourceType != 4 || !first.iframeContent) {
        return {};
    }
    const ResIframeContentModel& video = *first.iframeContent;
    // A local-web video never falls back to its play URL: it goes to the player with a master URL,
    // or to the web page target with an empty url without one.
    if (video.isLocalWeb()) {
        const QString master = video.masterUrl.value_or(QString());
        return master.isEmpty() ? SummaryVideoOpen{SummaryVideoTarget::webPage, {}, true}
                                : SummaryVideoOpen{SummaryVideoTarget::player, master, true};
    }
    const QString play = video.playUrl.value_or(QString());
    // The play URL passes the same scheme and host test as other links before it is handed to the
    // system opener.
    if (!play.isEmpty() && isOpenableUrl(play)) {
        return {SummaryVideoTarget::systemOpener, play, true};
    }
    return {SummaryVideoTarget::none, {}, true};
}

bool showsThemeIcon(const ContentBean& note, const std::optional<QString>& themeSymbol) {
    // A missing status counts as 0 and therefore shows no icon.
    if (note.status.value_or(0) != 1 || note.isVault == 1 ||
        note.archiveStatus == NoteArchiveStatus::ARCHIVE) {
        return false;
    }
    return themeSymbol && themeSymbol->startsWith(QLatin1String("http"));
}

bool checkForUpdate(const QString& running, const QString& newest) {
    if (newest.trimmed().isEmpty()) {
        return false;
    }
    // Everything from the first "+" on is cut, so a differing build number alone is no update.
    // Parts are compared as numbers: running "1.4.9+120" against newest "1.10" is decided at 10 >
    // 4 and returns true, where a text comparison would say otherwise.
    const QList<int> a = versionNumbers(running.section(QLatin1Char('+'), 0, 0));
    const QList<int> b = versionNumbers(newest.section(QLatin1Char('+'), 0, 0));
    if (b.isEmpty()) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Missing parts count as 0, so "2.1" equals "2.1.0", and a running version without numbers
        // is older than any newest version above 0.0.0.
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return y > x;
        }
    }
    return false;
}

int windowGrowthForPanel(double paneWidth, double panelWidth) {
    const double room = paneWidth - panelWidth;
    if (room >= 410) {
        return 0;
    }
    // The cast drops the fraction, and the added 1 makes sure the pane still reaches 410. A pane
    // of 700 with a panel of 300 leaves 400, so the window grows by 11; a room of 409.5 grows by
    // 1.
    return static_cast<int>(410 - room) + 1;
}

bool isHomeElementBtn(ElementEvent event) {
    return event == ElementEvent::mainBtn || event == ElementEvent::needBtn || event == ElementEvent::todoBtn;
}

bool isListReverse(ListType order, ElementEvent event) {
    const bool reverseOrder = order == ListType::reverseTimeDesc || order == ListType::updateReverseTimeDesc;
    // Both conditions are needed for false: a reverse order on another list, or another order on
    // these three lists, still returns true.
    return !(reverseOrder && isHomeElementBtn(event));
}

std::optional<FileSummaryLook> fileSummaryLook(std::optional<qint64> status) {
    // The running state offers no buttons, a failure offers retry and close, and the page limit
    // offers close only. A missing status counts as 0, and 4, which closeSummary stores, also
    // lands in the default, so a closed row disappears.
    switch (status.value_or(0)) {
        case 1:
            return FileSummaryLook{true, QStringLiteral("文件总结中"), false, false};
        case 3:
            return FileSummaryLook{false, QStringLiteral("文件总结失败"), true, true};
        case 5:
            return FileSummaryLook{false, QStringLiteral("超过最大页数"), false, true};
        default:
            return std::nullopt;
    }
}

}  // namespace vorlen::notes::cards
