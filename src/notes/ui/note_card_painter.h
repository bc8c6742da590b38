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
#include "editor/delta.h"
#include "foundation/enums.h"
#include "models/content_bean.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/ocr_task_store.h"
#include "notes/ui/card_media_blocks.h"

class QPainter;
class QTextDocument;

namespace vorlen {
struct ThemeColors;
namespace editor {
class CachedNoteDocuments;
}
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
    themeIcon,
    mask,
    body,
};

struct CardHit {
    CardHitKind kind = CardHitKind::none;
    std::optional<cards::HeaderActionId> action;
    std::optional<MediaPart> part;
    QPoint local;  // inside the hit part (the text: document coordinates)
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
    QRect body;  // everything under the header (the mask covers it)
    bool masked = false;
    QRect checkbox;   // the batch checkbox right of the frame, in batch mode
    QRect themeIcon;  // the note's theme symbol in the lower right corner, above the mask
    QString themeSymbol;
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
    bool dragged = false;  // the note is dragged by its header: the header is faded
    /// Selected text of the card's document (cursor positions, anchor and position).
    std::optional<std::pair<int, int>> selection;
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
    [[nodiscard]] CardHit hitTest(const CardLayout& layout, QPoint pos) const;
    /// The note's text document for a layout (built again when the cache dropped it).
    [[nodiscard]] QTextDocument* document(const CardLayout& layout) const;

    [[nodiscard]] const Deps& deps() const { return _deps; }

private:
    void layoutHeader(CardLayout& l, const ContentBean& note, bool batchMode) const;
    void paintSelection(QPainter& p, const CardLayout& l, QTextDocument* doc, std::pair<int, int> range,
                        const ThemeColors& c) const;
    void paintCheckbox(QPainter& p, const CardLayout& l, bool ticked, const ThemeColors& c) const;
    void paintHeader(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;
    void paintStatusRows(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c) const;

    Deps _deps;
};

}  // namespace vorlen::notes::ui
