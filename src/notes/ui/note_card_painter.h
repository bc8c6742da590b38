#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "controls/expandable_text_layout.h"
#include "controls/skin_background.h"
#include "editor/delta.h"
#include "editor/ui/embed_presenter.h"
#include "foundation/enums.h"
#include "models/content_bean.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/ocr_task_store.h"
#include "notes/composer/append/append_record_card_rules.h"
#include "notes/ui/card_media_blocks.h"

class QPainter;
class QTextDocument;

namespace vorlen {
struct ThemeColors;
namespace controls {
class SetNoteSkinServices;
class SkinPictureCache;
}  // namespace controls
namespace editor {
class CachedNoteDocuments;
class MirrorStyle;
}  // namespace editor
}  // namespace vorlen

namespace vorlen::notes::ui {

/// What a point of a card reaches.
enum class CardHitKind {
    none,
    header,  // the header outside its controls: the drag handle
    action,
    more,
    folderChip,
    text,
    expandButton,
    media,
    fileRetry,
    fileClose,
    ocrRetry,
    ocrCancel,
    transRetry,  // "重新转换" of a voice note whose conversion failed
    themeIcon,
    mask,
    body,
    record,        // an append record outside its controls
    recordAction,  // one of a hovered record's actions
    recordRetry,   // a record's "上传失败"
    recordExpand,  // "  全部追记" / "  收起追记"
    recordMedia,
};

struct CardHit {
    CardHitKind kind = CardHitKind::none;
    std::optional<cards::HeaderActionId> action;
    std::optional<MediaPart> part;
    QPoint local;     // inside the hit part (the text: document coordinates)
    int record = -1;  // index into `CardLayout::records`
    std::optional<AppendRecordCardRules::ActionKind> recordAction;
};

/// One append record drawn under its note, in the note card's coordinates.
struct RecordLayout {
    ContentBean record;
    QString key;  // the record's unique id (or id)
    QRect box;
    QRect header;
    QString timeText;
    AppendRecordCardRules::State state = AppendRecordCardRules::State::none;
    QRect stateRect;         // while the pointer is elsewhere: at the header's right end
    QRect stateRectHovered;  // while the actions show: left of them
    bool compact = false;
    struct Action {
        AppendRecordCardRules::Action action;
        QRect rect;
    };
    QList<Action> actions;
    QRect text;
    std::shared_ptr<const editor::Delta> delta;
    qint64 documentVersion = 0;
    struct Part {
        MediaPart part;
        QRect rect;
    };
    QList<Part> parts;
};

/// The measured card of one note version at one width, in the card's own coordinates.
struct CardLayout {
    int width = 0;
    int height = 0;
    QRect frame;
    QRect header;
    cards::HeaderModel model;
    struct Action {
        cards::HeaderAction action;
        QRect rect;
    };
    QList<Action> actions;
    QRect more;
    QRect time;
    QRect folderChip;
    QString folderName;
    QRect text;  // the text's box; the document is drawn at its top left
    controls::ExpandableTextGeometry textGeometry;
    std::shared_ptr<const editor::Delta> delta;  // what the cached document is built from
    QString documentKey;
    qint64 documentVersion = 0;
    struct Part {
        MediaPart part;
        QRect rect;
    };
    QList<Part> parts;
    QRect fileRow;
    QRect fileRetry;
    QRect fileClose;
    std::optional<cards::FileSummaryLook> fileLook;
    QRect ocrRow;
    QRect ocrRetry;
    QRect ocrCancel;
    std::optional<cards::OcrTaskStatus> ocrStatus;
    /// A voice note's conversion to text while it runs ("转换中") or after it failed ("转换失败").
    std::optional<TransTexting> transState;
    QRect transRow;
    QRect transRetry;
    QRect body;  // everything under the header (the mask covers it)
    bool masked = false;
    QRect checkbox;   // the batch checkbox right of the frame, in batch mode
    QRect themeIcon;  // the note's theme symbol in the lower right corner, above the mask
    QString themeSymbol;
    /// The append records built under the body (at most four while collapsed), the block they
    /// show in (cut at 160 while collapsed), the fade over the cut and the expand button.
    QList<RecordLayout> records;
    QRect recordsBlock;
    int recordsContentHeight = 0;  // the built records' natural height
    bool recordsExpanded = false;
    QRect recordsButton;
    QRect recordsFade;
    /// The note's skin, painted under the card's clip, when the skin cache holds it.
    std::optional<controls::SkinBackground> skin;
};

/// Per-card state the view keeps while the card is shown.
struct CardState {
    bool hovered = false;
    bool expanded = false;
    bool revealed = false;  // the lock mask was tapped
    std::optional<cards::HeaderActionId> hoveredAction;
    bool fileRetrying = false;
    bool fileClosing = false;
    bool batchMode = false;  // the list ticks notes: a checkbox beside the card
    bool batchSelected = false;
    bool dragged = false;          // the note is dragged by its header: the header is faded
    bool menuOpen = false;         // the header's more menu stands: its face is green
    bool recordsExpanded = false;  // the append records show whole
    QString hoveredRecord;         // the key of the record under the pointer
    std::optional<AppendRecordCardRules::ActionKind> hoveredRecordAction;
    /// Selected text of the card's document (cursor positions, anchor and position).
    std::optional<std::pair<int, int>> selection;
};

/// The layers of a card that look the same from frame to frame for one layout and state, and may
/// be drawn once into a picture: always the frame and the header; the text and the append records
/// when set (the rest is drawn over them on each frame).
struct CardStillLayers {
    bool text = false;
    bool records = false;
};

/// Measures, paints and hit-tests note cards from cached laid-out documents: one painter for a
/// whole list, no widget per card.
class NoteCardPainter final {
public:
    struct Deps {
        editor::CachedNoteDocuments* documents = nullptr;
        CardMediaBlocks* media = nullptr;
        /// The name of a folder for the chip; empty when the tree has no such folder.
        std::function<QString(qint64 folderId)> folderName;
        /// The image-text task of a note, when one is stored.
        std::function<std::optional<cards::OcrTaskStatus>(const QString& uniqueId)> ocrTask;
        std::optional<NoteShowType> showType;
        /// The note store keeps a draft of the note that is not empty ("有草稿" in the header).
        std::function<bool(const ContentBean&)> hasDraft;
        /// The picture link of the note's theme symbol while its theme icon shows.
        std::function<std::optional<QString>(const ContentBean&)> themeSymbol;
        /// The loaded picture of a symbol link; a null image while it loads.
        std::function<QImage(const QString&)> symbolImage;
        /// Whether the page carries out a header button's or chip's operation; an unoffered one is
        /// left out.
        std::function<bool(const QString&)> offers;
        /// The window's skins and their pictures: a note whose skin is cached is painted with it.
        controls::SetNoteSkinServices* skins = nullptr;
        controls::SkinPictureCache* skinPictures = nullptr;
        /// The link collection's retry and cancel are offered in the extraction and summary rows.
        bool linkActions = false;
        /// How far the progress rings of the link rows have turned (degrees); none: they stand.
        std::function<int()> ringTurn;
        /// A conversion of the voice note to text is on its way (whatever the listed copy says).
        std::function<bool(const QString& uniqueId)> transcribing;
        /// The notes' text shows as an official document (the detail page of such a note).
        bool governmentDocument = false;
        /// The header's quick actions and more button show (a picker whose layer takes every tap
        /// shows none).
        bool headerActions = true;
    };
    static constexpr int kMarginLeft = 9;
    static constexpr int kMarginRight = 15;
    static constexpr int kMarginBottom = 8;
    static constexpr int kPadX = 16;
    static constexpr int kPadTop = 5;
    static constexpr int kPadBottom = 16;
    static constexpr int kHeaderHeight = 34;
    static constexpr int kRowGap = 8;
    static constexpr int kStatusRowHeight = 20;
    /// In batch mode the frame keeps 8 on its right, then the checkbox and 8 of space.
    static constexpr int kBatchMarginRight = 8;
    static constexpr int kCheckbox = 16;
    static constexpr int kCheckboxGap = 8;
    static constexpr int kThemeIcon = 18;

    explicit NoteCardPainter(Deps deps);

    /// The header's width for a row of `rowWidth` (the compact rule reads it).
    [[nodiscard]] static int headerWidthForRow(int rowWidth, bool batchMode = false);
    [[nodiscard]] CardLayout layout(const ContentBean& note, int rowWidth, const CardState& state) const;
    void paint(QPainter& painter, const CardLayout& layout, const ContentBean& note, const CardState& state,
               const ThemeColors& colors) const;
    /// What of a card may be kept as a picture; none: it is drawn whole on each frame (a skinned or
    /// dragged card). Embeds and a selection keep the text (or records) out of the picture.
    [[nodiscard]] std::optional<CardStillLayers> stillLayers(const CardLayout& layout,
                                                             const CardState& state) const;
    /// `paint` in two steps: the still layers, then the rest over them; together they draw the card
    /// as `paint` does.
    void paintStill(QPainter& painter, const CardLayout& layout, const CardState& state,
                    const ThemeColors& colors, CardStillLayers still) const;
    void paintMoving(QPainter& painter, const CardLayout& layout, const ContentBean& note,
                     const CardState& state, const ThemeColors& colors, CardStillLayers still) const;
    /// `state` tells which record shows its actions (none: no record does).
    [[nodiscard]] CardHit hitTest(const CardLayout& layout, QPoint pos,
                                  const CardState* state = nullptr) const;
    /// The note's text document for a layout (built again when the cache dropped it).
    [[nodiscard]] QTextDocument* document(const CardLayout& layout) const;
    [[nodiscard]] QTextDocument* document(const RecordLayout& record) const;
    /// The skin of a note as the skin cache holds it now; none for a plain card.
    [[nodiscard]] std::optional<controls::SkinBackground> skinOf(const ContentBean& note) const;
    /// The colours a layout's skin hands to the embeds of its text (a table's lines and header).
    [[nodiscard]] static editor::EmbedSkinColors embedSkin(const CardLayout& layout);
    /// The official-document styles for such notes; none: the editor's.
    [[nodiscard]] const editor::MirrorStyle* textStyle() const;
    /// A record card: its padding, header row and the gap under the header.
    static constexpr int kRecordPadX = 10;
    static constexpr int kRecordPadY = 8;
    static constexpr int kRecordHeader = 18;
    static constexpr int kRecordGap = 6;

    [[nodiscard]] const Deps& deps() const { return _deps; }

private:
    void layoutHeader(CardLayout& l, const ContentBean& note, bool batchMode) const;
    void paintSelection(QPainter& p, const CardLayout& l, QTextDocument* doc, std::pair<int, int> range,
                        const ThemeColors& c) const;
    void paintText(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;
    void paintCheckbox(QPainter& p, const CardLayout& l, bool ticked, const ThemeColors& c) const;
    void paintHeader(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;
    void paintPart(QPainter& p, const QRect& rect, const ContentBean& note, MediaPart part,
                   const ThemeColors& c) const;
    void paintStatusRows(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;
    void layoutRecords(CardLayout& l, const ContentBean& note, int x0, int width, int top,
                       const CardState& state) const;
    void paintRecords(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;

    Deps _deps;
};

}  // namespace vorlen::notes::ui
