#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include "foundation/enums.h"
#include "models/content_bean.h"
#include "models/list_type.h"
#include "notes/element_event.h"

namespace vorlen::notes::cards {

/// The body a card draws for a note type.
enum class BodyKind { empty, text, image, video, textAndVideo, file, location, voice };
/// "text", "textAndImage" and "longNote" are text; a type outside the known ones is empty.
[[nodiscard]] BodyKind bodyKindForType(const QString& type);

/// The parts of a body besides its text, by the note's link and summary state.
struct BodyParts {
    bool text = false;
    bool extractBox = false;   // "内容提取中..." / "内容提取失败"
    bool pictures = false;     // the picture grid
    bool aiSummary = false;    // the summary row of a collected link
    bool ocrStatus = false;    // the image-text status row
    bool fileSummary = false;  // the file-summary status row
    bool video = false;
    bool file = false;
    bool voice = false;
    bool location = false;
};
[[nodiscard]] BodyParts bodyPartsFor(const ContentBean& note);
/// The link of the note is being collected or its collection failed.
[[nodiscard]] bool linkBusy(const ContentBean& note);

/// One quick action of the card header.
enum class HeaderActionId {
    waiting,
    resend,
    draftTag,
    edit,
    editDimmed,
    append,
    copyDimmed,
    todo,
    copy,
    share
};
struct HeaderAction {
    HeaderActionId id;
    QString label;
    QString icon;
    bool showLabel = true;
    bool active = false;  // drawn green at rest (an active to-do)
    bool dimmed = false;
};

/// What the header of one note shows at one width.
struct HeaderModel {
    bool hidden = false;  // the note is edited inline: no header at all
    bool compact = false;
    bool toBottomMark = false;
    bool pinned = false;
    QString timeText;
    bool folderChip = true;  // false: the chip shows nothing for a note without folder
    bool draggable = false;
    QList<HeaderAction> actions;  // left to right
};

/// At this width and below the quick actions show icons only ("分享" keeps its label).
inline constexpr double kCompactHeaderWidth = 448;
[[nodiscard]] HeaderModel buildHeader(const ContentBean& note, double width,
                                      std::optional<NoteShowType> showType);

/// The toast an action gets while the note is still uploading ("请先上传笔记"), none when allowed.
/// Deleting is always allowed; the header itself does not guard copy, share and edit.
[[nodiscard]] std::optional<QString> refusalWhileUploading(const ContentBean& note, const QString& operation);

/// The folder chip's name: cut to 4 characters and "..." when the header is 620 or narrower.
[[nodiscard]] QString folderChipName(const QString& name, double headerWidth);

/// Only http and https links go to the system opener; file:, custom schemes and junk never do.
[[nodiscard]] bool isOpenableUrl(const QString& url);
/// The map marker link of a location text "lng,lat" on `mapBase` (the query "position=x.y,x.y");
/// none with fewer than two parts.
[[nodiscard]] std::optional<QUrl> locationMapUrl(const QString& location, const QUrl& mapBase);
/// The two lines of a location note without content: the first and last part of its label.
[[nodiscard]] std::optional<std::pair<QString, QString>> locationLabelLines(const ContentBean& note);

/// Where the video picture of a collected link's summary row goes.
enum class SummaryVideoTarget { none, player, webPage, systemOpener };
struct SummaryVideoOpen {
    SummaryVideoTarget target = SummaryVideoTarget::none;
    QString url;
    /// The row leads with a video picture, which takes its taps even when it opens nothing.
    bool videoPicture = false;
};
/// The first attachment's embedded video: its player, the extraction page, or its `play_url` in
/// the system opener (http and https only); none without an embedded video of a video link.
[[nodiscard]] SummaryVideoOpen summaryVideoOpen(const ContentBean& note);

/// The theme icon in a card's corner: only for a normal note outside the safety box and the
/// archive whose theme's symbol is a picture link ("http…"); an emoji symbol shows nothing.
[[nodiscard]] bool showsThemeIcon(const ContentBean& note, const std::optional<QString>& themeSymbol);

/// The running version is older than the newest by its first three numbers; an empty newest
/// version or one without numbers never shows the badge.
[[nodiscard]] bool checkForUpdate(const QString& running, const QString& newest);
/// How many pixels the window grows when the left panel opens; 0 when the pane keeps 410.
[[nodiscard]] int windowGrowthForPanel(double paneWidth, double panelWidth);

/// The list draws its first note at the bottom except under the reverse orders of the all,
/// favourite and to-do lists.
[[nodiscard]] bool isHomeElementBtn(ElementEvent event);
[[nodiscard]] bool isListReverse(ListType order, ElementEvent event);

/// The file-summary row's look for a `file_summary_status`; none for states without a row.
struct FileSummaryLook {
    bool running = false;
    QString text;
    bool retry = false;
    bool close = false;
};
[[nodiscard]] std::optional<FileSummaryLook> fileSummaryLook(std::optional<qint64> status);

}  // namespace vorlen::notes::cards
