#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "models/content_bean.h"
#include "notes/composer/append/append_record_card_rules.h"
#include "notes/ui/card_media_blocks.h"

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vorlen::editor {
class CachedNoteDocuments;
}

namespace vorlen::controls {
class BuildText;
class CardExpandController;
class ReadOnlySelectionCoordinator;
}  // namespace vorlen::controls

namespace vorlen::notes {

/// What a record's card drawn as widgets uses of the list that shows it.
struct AppendRecordCardHosts {
    /// Edit, the confirmed delete, share and re-send.
    AppendRecordCardDeps card;
    /// The record's text; none: the card shows no text.
    editor::CachedNoteDocuments* documents = nullptr;
    controls::ReadOnlySelectionCoordinator* selection = nullptr;
    /// The list's expanded texts (long text collapses to 150 with "展开" / "收起").
    controls::CardExpandController* expand = nullptr;
    /// The window's media blocks: pictures, video, file and voice; none: no media.
    ui::CardMediaBlocks* media = nullptr;
    /// A choice of the media menu ("copy", "downOther") for the record.
    std::function<void(const ContentBean& record, const QString& value)> menuOperation;
    /// Whether the window carries out a menu value; none: every entry is offered.
    std::function<bool(const QString&)> offers;
    /// The parent as the host shows it now (a delete takes the record from that one); none: the
    /// parent the card was made with.
    std::function<std::optional<ContentBean>()> currentParent;
};

/// One append record as a widget (the painted note list draws its records itself): the header
/// "追记" with the creation time, the upload state and, under the pointer, the actions; the
/// record's text and media below. A double click edits it; a right click on its video opens the
/// media menu. A record in the recycle bin (status 2) shows nothing.
class AppendRecordCard final : public QWidget {
    Q_OBJECT
public:
    AppendRecordCard(const ContentBean& record, const ContentBean& parentNote, AppendRecordCardHosts hosts,
                     QWidget* parent = nullptr);
    ~AppendRecordCard() override;

    [[nodiscard]] const ContentBean& record() const { return *_record; }
    [[nodiscard]] QString uniqueId() const;
    /// The record's text, null without one.
    [[nodiscard]] controls::BuildText* text() const { return _text; }
    /// The live block of a media part, null when the record has none.
    [[nodiscard]] QWidget* mediaBlock(ui::MediaPart part) const { return _media.value(int(part)).data(); }
    [[nodiscard]] QToolButton* actionButton(AppendRecordCardRules::ActionKind kind) const;
    /// "待同步" or "上传失败", null when the record is synced.
    [[nodiscard]] QWidget* stateTag() const { return _state; }
    [[nodiscard]] bool isHovered() const { return _hovered; }
    /// The media menu's entries as it would open now (for the video's right click).
    [[nodiscard]] QList<OperateItem> menuEntries() const;

    void edit();
    void copy();
    void remove();
    void share();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] ContentBean parentNote() const;
    void buildHeader(QVBoxLayout* column);
    void buildBody(QVBoxLayout* column);
    void setHovered(bool hovered);
    void syncCompact();
    void openMenu();

    std::unique_ptr<ContentBean> _record;  // the media blocks point at it
    ContentBean _parentNote;
    AppendRecordCardHosts _hosts;
    QWidget* _header = nullptr;
    QWidget* _state = nullptr;
    QHash<int, QToolButton*> _actions;
    controls::BuildText* _text = nullptr;
    QHash<int, QPointer<QWidget>> _media;  // by `ui::MediaPart`; the blocks' owner may end them first
    bool _hovered = false;
    bool _compact = false;
};

}  // namespace vorlen::notes
