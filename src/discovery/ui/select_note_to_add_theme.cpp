/*
 * Shows notes as tickable rows and hands the newly ticked ids to a callback. User input goes one
 * way: search text, row clicks and reaching the end of the scroll bar all call into _logic, and
 * its changed signal runs rebuild(), which redraws every row, the empty text, the count and the
 * confirm button from _logic's state. No tick is kept in the list widget itself. The constructor
 * connects that signal before it calls start(), so a change raised by the first load is drawn.
 * show() puts the picker into a dialog frame that closes on closeRequested.
 */
#include "discovery/ui/select_note_to_add_theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/ui/show_base_page.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/note_text.h"

namespace vorlen::discovery::ui {

namespace {

// A row is two lines: the note's text, then its creation time and the mark. A linked note shows
// "已关联" even when it is ticked, because linked is tested first. A note without a creation time is
// dated from second 0 of the Unix epoch.
QString rowText(const ContentBean& note, bool linked, bool ticked) {
    QString text =
        note_text::getContentStr(note.content.value_or(ContentList{}), SelectNoteToAddTheme::kTextLength)
            .trimmed();
    // Tested after trimming, so a note holding only blanks gets the fallback title just as one
    // without content does.
    if (text.isEmpty()) {
        text = SelectNoteToAddTheme::kNoTitle;
    }
    const QString mark =
        linked ? QStringLiteral("已关联") : (ticked ? QStringLiteral("●") : QStringLiteral("○"));
    return text + QStringLiteral("\n") +
           QDateTime::fromSecsSinceEpoch(note.create_time.value_or(0))
               .toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
           QStringLiteral("    ") + mark;
}

}  // namespace

SelectNoteToAddTheme::SelectNoteToAddTheme(QStringList linkedIds, NotePickerDeps deps,
                                           std::function<void(QStringList)> onImport, QWidget* parent)
    : QWidget(parent), _logic(std::move(linkedIds), std::move(deps)), _onImport(std::move(onImport)) {
    setObjectName(QStringLiteral("notePicker"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    setMinimumHeight(420);
    const Theme& theme = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    auto* header = new QHBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("导入笔记"), this);
    title->setFont(theme.font(theme.fonts.title, true));
    _close = new QPushButton(this);
    _close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    _close->setIconSize(QSize(14, 14));
    _close->setFlat(true);
    connect(_close, &QPushButton::clicked, this, &SelectNoteToAddTheme::closeRequested);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(_close);
    column->addLayout(header);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("notePickerSearch"));
    _search->setPlaceholderText(QStringLiteral("搜索笔记..."));
    _search->setFixedHeight(34);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _logic.search(text); });
    column->addWidget(_search);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("notePickerList"));
    _list->setSpacing(4);
    // The row number doubles as an index into _logic.notes(), which holds as long as rebuild()
    // adds one item per note in the same order.
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = _list->row(item);
        if (row >= 0 && row < _logic.notes().size()) {
            _logic.toggle(_logic.notes().at(row));
        }
    });
    // The list's end asks for the next page.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Programmatic scrolling raises this signal too, so the loading() test keeps one page from
        // being requested twice.
        if (value >= _list->verticalScrollBar()->maximum() && _logic.hasMore() && !_logic.loading()) {
            (void)_logic.loadNotes();
        }
    });
    column->addWidget(_list, 1);
    _empty = plainLabel(this);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.tertiaryText.name()));
    column->addWidget(_empty, 1);
    auto* bar = new QHBoxLayout;
    _count = plainLabel(this);
    _confirm = new QPushButton(this);
    _confirm->setObjectName(QStringLiteral("notePickerConfirm"));
    _confirm->setFixedHeight(40);
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // With nothing new ticked the click is ignored and the picker stays open.
        const QStringList ids = _logic.newIds();
        if (ids.isEmpty()) {
            return;
        }
        if (_onImport) {
            _onImport(ids);
        }
        Q_EMIT closeRequested();
    });
    bar->addWidget(_count);
    bar->addStretch(1);
    bar->addWidget(_confirm);
    column->addLayout(bar);
    // Connected and drawn once before start(), so the widget already has its texts and button
    // state when loading begins.
    connect(&_logic, &NotePickerLogic::changed, this, &SelectNoteToAddTheme::rebuild);
    rebuild();
    _logic.start();
}

void SelectNoteToAddTheme::rebuild() {
    // Read before clear(), which can move the scroll bar.
    const int keep = _list->verticalScrollBar()->value();
    _list->clear();
    for (const ContentBean& note : _logic.notes()) {
        const QString uid = note.unique_id.value_or(QString());
        _list->addItem(rowText(note, _logic.isLinked(uid), _logic.isSelected(uid)));
    }
    _list->verticalScrollBar()->setValue(keep);
    const bool none = _logic.notes().isEmpty();
    // Exactly one of the list and the empty text is visible. Both have stretch 1 in the column, so
    // whichever is shown takes the free height.
    _list->setVisible(!none);
    _empty->setVisible(none);
    // Loading wins over the other two texts. With no rows, no load running and the keyword "abc",
    // the text is "未找到相关笔记"; with an empty keyword it is "暂无笔记".
    _empty->setText(_logic.loading() ? QStringLiteral("加载中...")
                                     : (_logic.keyword().isEmpty() ? QStringLiteral("暂无笔记")
                                                                   : QStringLiteral("未找到相关笔记")));
    // Three new ids give "已选择 3 条内容" and "确定(3)"; none disables the button.
    const qsizetype n = _logic.newIds().size();
    _count->setText(n == 0 ? QStringLiteral("请选择笔记") : QStringLiteral("已选择 %1 条内容").arg(n));
    _confirm->setText(n == 0 ? QStringLiteral("确定") : QStringLiteral("确定(%1)").arg(n));
    _confirm->setEnabled(n > 0);
}

SelectNoteToAddTheme* SelectNoteToAddTheme::show(QWidget* window, QStringList linkedIds, NotePickerDeps deps,
                                                 std::function<void(QStringList)> onImport) {
    if (!window) {
        return nullptr;
    }
    auto* picker = new SelectNoteToAddTheme(std::move(linkedIds), std::move(deps), std::move(onImport));
    auto* frame = new controls::ShowBasePage(window, picker, true, true);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // Rejecting the dialog also deletes it, because WA_DeleteOnClose is set on the frame.
    connect(picker, &SelectNoteToAddTheme::closeRequested, frame, &QDialog::reject);
    frame->open();
    return picker;
}

}  // namespace vorlen::discovery::ui
