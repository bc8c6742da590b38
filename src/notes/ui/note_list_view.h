#pragma once

#include <QTimer>

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/theme.h"
#include "models/list_type.h"
#include "notes/composer/append/append_record_card_rules.h"
#include "notes/ui/card_picture_cache.h"
#include "notes/ui/note_card_painter.h"

class QMimeData;
class QPainter;

namespace vorlen {
class Clock;
class DioManager;
namespace controls {
class BackToTopButton;
class CardExpandController;
class NoteDraftStore;
}  // namespace controls
namespace db {
class DBManager;
}
}  // namespace vorlen

namespace vorlen::notes {
class BatchOperations;
class CardProvider;
class ContentController;
class ContentListController;
struct MenuContext;
namespace cards {
class CardOperations;
class LinkParseTasks;
class HoverMenuState;
class NoteWithThemeLogic;
class FileSummaryActions;
}  // namespace cards
}  // namespace vorlen::notes

namespace vorlen::notes::ui {

class CardArbiter;
class HoverMenuPopup;

/// What the note list uses of the window.
struct NoteListViewDeps {
    ContentController* controller = nullptr;
    /// The notes shown when they are not the page controller's (the quotes dialog); call
    /// `reload` after they change.
    std::function<const QList<ContentBean>*()> notes;
    cards::CardOperations* operations = nullptr;
    /// The list's operation controller: its batch mode and ticked notes, and the text selected
    /// in a card (what "复制" copies); none in lists without batch selection.
    ContentListController* listOperations = nullptr;
    /// Ticks and unticks notes in batch mode (with `listOperations`).
    BatchOperations* batch = nullptr;
    Clock* clock = nullptr;
    editor::CachedNoteDocuments* documents = nullptr;
    CardMediaBlocks* media = nullptr;
    /// The home list order of the application style.
    std::function<ListType()> listOrder;
    /// Whether the list follows the home order (the newest at the bottom, by the composer, unless
    /// that order is a reverse one); false: the notes run from the top in their own order (the
    /// related notes in the server's).
    bool followsHomeOrder = true;
    /// The first page of an online search is being fetched.
    std::function<bool()> onlineSearching;
    /// Asks for the next page of older notes when the reader nears their end of the list; false:
    /// nothing more to load. None: the list never pages (the quotes dialog).
    std::function<bool()> loadMore;
    std::function<QString(qint64)> folderName;
    /// The folder's full path ("/工作/周报") for the more-menu's information; empty outside folders.
    std::function<QString(qint64)> folderPath;
    /// How many notes quote a note (by unique id), for the more-menu's quoted-by row; none: no
    /// row. `openByQuote` opens the quotes dialog on the notes that quote `note`.
    std::function<qint64(const QString&)> byQuoteCount;
    std::function<void(const ContentBean&)> openByQuote;
    /// The drafts of inline edits ("有草稿" in the header); none: no draft tag.
    controls::NoteDraftStore* drafts = nullptr;
    /// Which theme each note belongs to (the icon in the cards' corner); none: no theme icons.
    cards::NoteWithThemeLogic* themes = nullptr;
    /// The window's note skins and their pictures; none: every card is plain.
    controls::SetNoteSkinServices* skins = nullptr;
    controls::SkinPictureCache* skinPictures = nullptr;
    /// A tap on a folder chip of a note in a folder (the left panel filters by it).
    std::function<void(qint64)> selectFolder;
    std::function<std::optional<cards::OcrTaskStatus>(const QString&)> ocrTask;
    std::function<void(const ContentBean&)> ocrRetry;
    std::function<void(const ContentBean&)> ocrCancel;
    /// Whether notes are listed inside a book's detail page (the note context): no pin entry.
    std::function<bool()> inBook;
    /// Dropped local files (paths), while the list is a drop target.
    std::function<void(const QStringList&)> dropFiles;
    /// The file-summary row's requests and store.
    DioManager* client = nullptr;
    db::DBManager* store = nullptr;
    QString userId;
    std::optional<NoteShowType> showType;
    bool openOnTap = true;
    /// The cards' header shows its quick actions and more button.
    bool headerActions = true;
    /// The notes' text shows as an official document (the detail page of such a note).
    bool governmentDocument = false;
    /// A note drag by its header began (the note's unique id) and ended without a drop.
    std::function<void(const QString&)> startNoteDrag;
    std::function<void()> endNoteDrag;
    /// The dragged note's pointer (global coordinates), for the left panel's folder section,
    /// and its release there; without `noteDragRelease` a release ends the drag (`endNoteDrag`).
    std::function<void(const QString& uniqueId, QPoint globalPos)> noteDragMove;
    std::function<void()> noteDragRelease;
    /// What the append records under the cards do: edit (the append dialog with the record),
    /// the confirmed delete, share, re-send; none: the records show without actions acting.
    AppendRecordCardDeps appendRecords;
    /// Whether the page carries out an operation value; the menus and the header leave out the
    /// entries it does not (their owner is still to come). None: every entry is offered.
    std::function<bool(const QString&)> offers;
    /// The link collection's retry and cancel of the extraction and summary rows; none: the rows
    /// show their state without them.
    cards::LinkParseTasks* linkParse = nullptr;
    /// The map provider's marker link; a location note's tap adds "position=lng,lat".
    QUrl mapBase{QStringLiteral("https://uri.amap.com/marker")};
};

/// The scrolling column of note cards: a painted viewport over the page controller's list that
/// measures and draws only the cards in view, from cached laid-out documents. The newest note
/// sits at the bottom next to the composer except under the reverse orders of the all, favourite
/// and to-do lists; the view keeps the card under the reader in place when heights change.
class NoteListView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kEstimatedHeight = 140;
    static constexpr int kTopSpace = 16;
    /// How close to the older end the next page is asked for, so it arrives before the end.
    static constexpr int kLoadMoreMargin = 70;

    explicit NoteListView(NoteListViewDeps deps, QWidget* parent = nullptr);
    ~NoteListView() override;

    /// Reads the controller's list again (a new filter, page or note).
    void reload();
    [[nodiscard]] bool isReverse() const { return _reverse; }
    /// While false the list refuses dropped files (another main page is shown).
    void setDropTarget(bool on);
    [[nodiscard]] bool isDropTarget() const { return _dropTarget; }
    /// The back-to-top button in the lower right corner (drawn only away from the newest end).
    [[nodiscard]] controls::BackToTopButton* backToTop() const { return _backToTop; }
    /// Files are dragged over the list: the invitation to drop covers it.
    [[nodiscard]] bool isDraggingFiles() const { return _draggingFiles; }

    /// Index in the controller's list of the note drawn at `row` from the top.
    [[nodiscard]] int noteIndexAtRow(int row) const;
    /// The card under a viewport point: its note index, or -1.
    [[nodiscard]] int noteIndexAt(QPoint viewportPos) const;
    /// Where the card of a note index lies in the viewport (after the last paint).
    [[nodiscard]] QRect cardRect(int noteIndex) const;
    /// The layout of a note's card as it is drawn now.
    [[nodiscard]] std::optional<CardLayout> cardLayout(int noteIndex) const;
    [[nodiscard]] const NoteCardPainter& painter() const { return _painter; }
    [[nodiscard]] CardProvider* providerFor(int noteIndex);
    /// Brings the card of a note index into view (its top at the viewport's top when possible).
    void scrollToNote(int noteIndex);
    /// Brings the list's newest end into view, its notes read back first when the reader was far.
    void showNewest();
    [[nodiscard]] int measuredCount() const { return _measured; }
    /// What an empty list says: "加载中..." while an online search loads, else "暂无数据".
    [[nodiscard]] QString emptyText() const;
    /// The colours the cards are drawn with (the theme's unless set).
    void setThemeColors(std::optional<ThemeColors> colors);
    /// The picture that follows the pointer while a note is dragged by its header (else none).
    [[nodiscard]] QWidget* dragFeedback() const;
    /// The hover menu under a header button, while it is open.
    [[nodiscard]] QWidget* hoverMenu() const { return _hoverPopup; }
    /// The text selected in a card (empty when none).
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] bool batchMode() const;
    /// The list's expanded notes and its floating "收起".
    [[nodiscard]] controls::CardExpandController& expandController() const { return *_expand; }
    /// The floating "收起" while it shows, else none.
    [[nodiscard]] QWidget* floatingCollapse() const;
    /// Where a note's append record lies in the viewport (after the last paint); empty when the
    /// record is not built under its card.
    [[nodiscard]] QRect recordRect(int noteIndex, const QString& recordId) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool takesDroppedFiles(const QMimeData* data) const;
    [[nodiscard]] bool offers(const QString& value) const { return !_deps.offers || _deps.offers(value); }
    void placeBackToTop();
    /// A press on a checklist box of the note's text ticks or unticks its line; false elsewhere.
    bool tickChecklistAt(const ContentBean& note, const QTextDocument* doc, QPointF docPos);
    void setDraggingFiles(bool on);
    void paintDropInvitation(QPainter& p);
    struct Row {
        int noteIndex = 0;
        int top = 0;
        int height = 0;
    };
    [[nodiscard]] QRect rowRect(const Row& row) const;
    [[nodiscard]] const QList<ContentBean>* notes() const;
    [[nodiscard]] const ContentBean* noteAt(int noteIndex) const;
    [[nodiscard]] QString stateKey(const ContentBean& note) const;
    [[nodiscard]] const CardState& stateOf(const ContentBean& note) const;
    [[nodiscard]] QString layoutKey(const ContentBean& note, const CardState& state) const;
    /// The fingerprint of what a note's card shows of its text (content, tags, its records' texts).
    [[nodiscard]] size_t contentFingerprint(const ContentBean& note) const;
    /// `key`: set to the layout's key (what the card's picture is kept under, with its look).
    const CardLayout& layoutOf(int noteIndex, QString* key = nullptr);
    /// Forgets every measured layout and card picture (their inputs changed).
    void dropLayouts();
    /// Where the cards are painted, as the pictures of their still layers must match it.
    struct PictureTarget {
        QImage::Format format = QImage::Format_Invalid;
        qreal ratio = 0;
        size_t salt = 0;  // the colours and text size the pictures were drawn with
    };
    [[nodiscard]] std::optional<PictureTarget> pictureTarget(QPainter* p, const ThemeColors& colors) const;
    /// The picture of a card's still layers; `draw`: drawn now when none is kept. None when the
    /// card is drawn whole on each frame. Frames only use pictures: a card seen once (a long
    /// jump) costs no more than drawing it, and those prepared between frames serve the rest.
    const CardPictureCache::Picture* pictureOf(const CardLayout& l, const QString& layoutKey,
                                               const CardState& s, const ThemeColors& colors,
                                               const PictureTarget& target, bool draw);
    void measureVisible();
    /// After a new list: the cards in view are measured a slice per turn of the event loop and
    /// the view is painted once they all are, so that no one turn lays out a whole view of cards.
    /// A paint meanwhile leaves the list blank.
    void measureAhead();
    void scheduleMeasureAhead();
    void recomputeTops();
    void updateScrollRange();
    [[nodiscard]] int rowAtY(int contentY) const;
    void onCardsChanged(const QStringList& ids);
    void handleAction(const ContentBean& note, int index, cards::HeaderActionId id);
    /// The card's operations; the more-menu (`withInformation`) adds the note's information.
    void openMoreMenu(const ContentBean& note, int index, QPoint globalPos, bool withInformation);
    void openDropMenu(const ContentBean& note, int index, const MenuContext& context);
    void runMenuOperation(const ContentBean& note, int index, const QString& op);
    [[nodiscard]] bool hasDraft(const ContentBean& note);
    [[nodiscard]] std::optional<QString> themeSymbol(const ContentBean& note) const;
    /// A theme symbol's picture, loaded once per link (null while it loads or when it failed).
    [[nodiscard]] QImage symbolImage(const QString& url);
    void startNoteDrag(const ContentBean& note, QPoint globalPos);
    void moveNoteDrag(QPoint globalPos);
    void finishNoteDrag();
    /// `record`: the tapped append record, for which the note's detail opens.
    void bodyTap(const ContentBean& note, int index, const std::optional<ContentBean>& record = std::nullopt);
    /// A press on the extraction, summary or map row; false when the card's own tap takes it.
    bool bodyRowPress(const ContentBean& note, int index, MediaPart part, int width, QPoint local);
    /// "确定要取消提取内容吗？" before the extraction of the note's link is stopped.
    void confirmCancelParse(const ContentBean& note);
    cards::FileSummaryActions& fileActions(const ContentBean& note);
    void pruneProviders();
    void schedulePrefetch();
    void showHoverMenu();
    void hideHoverMenu();
    void prefetch();
    void paintEmpty(QPainter& p);
    /// The batch flags and the text selection of a note's card, as its layout and paint read them.
    void applyListState(CardState& s, const ContentBean& note) const;
    void toggleBatch(const ContentBean& note);
    void onBatchModeChanged();
    void clearSelection();
    void extendSelection(QPoint viewportPos);
    /// The pointer over a card's text without a button: the embed under it is told.
    void hoverText(int index, QPoint viewportPos);
    /// Asks for the next page once the reader is within `kLoadMoreMargin` of the older end.
    void scheduleLoadCheck();
    void checkLoadMore();
    /// Lets the controller's held window go of the notes far from the cards in view.
    void releaseFarNotes();
    /// The reader sees the list's newest end (not only the held window's).
    [[nodiscard]] bool atNewestEnd() const;
    /// Drops the per-note heights, fingerprints and draft marks of notes not in `keys`.
    void forgetLeftNotes(const QStringList& keys);
    [[nodiscard]] QStringList shownKeys() const;
    /// Opens or closes a note's long text, or its append records, keeping the card in place.
    void setTextExpanded(int noteIndex, bool expanded);
    void setRecordsExpanded(int noteIndex, bool expanded);
    void onCollapseRequested(const QString& id);
    /// Measures the row of a note again at once (its height changed by the reader's action).
    void remeasure(int noteIndex);
    /// The position the list counts from its bottom end while the newest sits there.
    [[nodiscard]] double bottomOffset() const;
    void setBottomOffset(double offset);
    /// Offers or withdraws the floating "收起" from what the viewport shows now.
    void scheduleFloatingCheck();
    void checkFloating();
    void recordAction(ContentBean parent, int index, ContentBean record,
                      AppendRecordCardRules::ActionKind kind);
    void editRecord(ContentBean parent, ContentBean record);
    void openRecordMenu(ContentBean record, QPoint globalPos);
    /// The picture of `note` at `local` in its picture grid, its load for copying started.
    std::optional<CardPicture> prepareCopyImage(const ContentBean& note, QPoint local);
    /// The picture menu ("复制", "AI识图", "AI提文字", "附件另存为") of a right-clicked picture.
    void openPictureMenu(ContentBean note, CardPicture picture, QPoint globalPos);

    NoteListViewDeps _deps;
    NoteCardPainter _painter;
    CardArbiter* _arbiter = nullptr;    // shared by every list (see CardArbiter)
    QVector<Row> _rows;                 // in display order, top first
    QHash<QString, int> _heightByNote;  // last measured height by note key
    QHash<QString, CardLayout> _layouts;
    CardPictureCache _pictures;
    std::optional<PictureTarget> _lastTarget;      // of the last paint, for the pictures drawn ahead
    QList<QString> _layoutOrder;                   // keys of `_layouts`, least recently shown first
    mutable QHash<QString, size_t> _fingerprints;  // shown content by note key, since it entered
    QHash<QString, CardState> _states;
    QHash<QString, CardProvider*> _providers;
    QHash<QString, cards::FileSummaryActions*> _fileActions;
    QHash<QString, bool> _drafts;     // draft presence by unique id, read again when a draft changes
    QHash<QString, QImage> _symbols;  // theme symbol pictures by link (null: loading or failed)
    bool _reverse = true;
    bool _dropTarget = true;
    bool _draggingFiles = false;
    bool _atEnd = true;          // the reader sits at the newest end: stay there when heights change
    bool _keepingPlace = false;  // the view itself moves the bar to keep the card under the reader
    int _contentHeight = 0;
    int _measured = 0;
    int _hoverIndex = -1;
    int _pressIndex = -1;
    bool _embedHoldsPress = false;
    bool _prefetchScheduled = false;
    bool _measureAheadScheduled = false;
    // A new list (not the shown one changed) is being measured: it is drawn once its cards in
    // view are, in a turn after the last of them.
    bool _measuringNewList = false;
    cards::HoverMenuState* _hoverMenu = nullptr;
    QPointer<QWidget> _hoverPopup;
    int _menuIndex = -1;
    std::optional<cards::HeaderActionId> _menuAction;
    bool _anchorHovered = false;
    std::optional<QPoint> _dragFrom;  // a press on a draggable header
    QString _draggedNote;             // the unique id of the note dragged by its header
    QPointer<QWidget> _dragPicture;
    // A press on a card's text that may become a selection: the card and the cursor position.
    struct Selecting {
        QString noteKey;
        int index = -1;
        int anchor = 0;
        QPoint from;
        bool dragged = false;
    };
    std::optional<Selecting> _selecting;
    QString _selectionNote;  // the card whose text is selected
    std::pair<int, int> _selection{0, 0};
    QPointer<QTextDocument> _hoveredDoc;  // the document whose embeds know the pointer
    std::optional<ThemeColors> _colors;
    QStringList _shownKeys;      // the notes of the last reload, in the controller's order
    QString _listKey;            // the controller's list key at the last reload
    bool _awaitingPage = false;  // a page was asked for and has not been listed yet
    bool _noMore = false;        // the last page is listed: no more asks until the list changes
    bool _loadCheckScheduled = false;
    bool _windowMoving = false;  // the view moves the controller's held window: keep the reader's card
    controls::CardExpandController* _expand = nullptr;
    /// Draws the list again while a turning progress ring is in view.
    static constexpr int kSpinFrameMs = 50;
    QTimer _spin;
    QWidget* _floating = nullptr;
    controls::BackToTopButton* _backToTop = nullptr;
    bool _floatingScheduled = false;
};

}  // namespace vorlen::notes::ui
