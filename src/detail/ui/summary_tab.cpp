/*
 * Switches between the note's own summary page and a page for the selected viewpoint summary, with
 * a row of chips to choose from. The logic object holds the list, the selection and the texts. Its
 * changed signal rebuilds the chips and picks the page, while its streamed signal refreshes the
 * text alone, and just for the selected id. The page remembers the text and id it last showed, so
 * a growing stream is appended to instead of being set anew.
 */
#include "detail/ui/summary_tab.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "detail/ui/content_text.h"
#include "foundation/theme.h"

namespace vorlen::detail::ui {
namespace {

// In pixels: 99 px short of the end still follows the stream, 100 px does not.
constexpr int kFollowDistance = 100;

}  // namespace

SummaryTab::SummaryTab(SummaryTabDeps deps, QWidget* ownSummary, QWidget* parent)
    : QWidget(parent), _logic(std::move(deps)), _own(ownSummary) {
    setObjectName(QStringLiteral("perspectiveSummaryTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _chips = new QWidget(this);
    _chipRow = new QHBoxLayout(_chips);
    _chipRow->setContentsMargins(16, 8, 16, 0);
    column->addWidget(_chips);
    auto* stackHost = new QWidget(this);
    _pages = new QStackedLayout(stackHost);
    // Reparented here, so the own summary is destroyed with this tab.
    _own->setParent(stackHost);
    _pages->addWidget(_own);
    _perspectivePage = new QWidget(stackHost);
    auto* page = new QVBoxLayout(_perspectivePage);
    _text = new QTextEdit(_perspectivePage);
    _text->setObjectName(QStringLiteral("perspectiveText"));
    _text->setReadOnly(true);
    _text->setAcceptRichText(false);
    _text->setFrameShape(QFrame::NoFrame);
    // A pointer held down in the page (its text or its bar) keeps the page where it is.
    _text->viewport()->installEventFilter(this);
    _text->verticalScrollBar()->installEventFilter(this);
    page->addWidget(_text, 1);
    auto* buttons = new QHBoxLayout;
    _retry = new QPushButton(QStringLiteral("重试"), _perspectivePage);
    _retry->setObjectName(QStringLiteral("perspectiveRetry"));
    _copy = new QPushButton(QStringLiteral("复制全文"), _perspectivePage);
    _copy->setObjectName(QStringLiteral("perspectiveCopy"));
    _save = new QPushButton(QStringLiteral("存为新笔记"), _perspectivePage);
    _save->setObjectName(QStringLiteral("perspectiveSave"));
    buttons->addStretch(1);
    buttons->addWidget(_retry);
    buttons->addWidget(_copy);
    buttons->addWidget(_save);
    buttons->addStretch(1);
    page->addLayout(buttons);
    _pages->addWidget(_perspectivePage);
    column->addWidget(stackHost, 1);

    connect(_retry, &QPushButton::clicked, this,
            [this] { (void)_logic.generatePerspectiveSummary(selectedId()); });
    connect(_copy, &QPushButton::clicked, this, [this] {
        // Asked for at the click, so it is the selection of that moment; an empty answer leaves
        // the clipboard as it was.
        const QString text = _logic.copyText(selectedId());
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
        }
    });
    connect(_save, &QPushButton::clicked, this, [this] { (void)_logic.saveAsNewNote(selectedId()); });
    connect(&_logic, &SummaryTabLogic::changed, this, &SummaryTab::sync);
    connect(&_logic, &SummaryTabLogic::streamed, this, [this](qint64 id) {
        if (id == selectedId()) {
            syncPerspective();
        }
    });
    // The widgets are in a valid state and the signals are connected before start, so a change
    // signalled from within it already reaches sync.
    sync();
    _logic.start();
}

// Gives -1 when the index lies outside the list, which includes an empty list.
qint64 SummaryTab::selectedId() const {
    const auto& list = _logic.perspectives();
    const int i = _logic.selectedIndex();
    return i >= 0 && i < list.size() ? list[i].id : -1;
}

void SummaryTab::sync() {
    const Theme& theme = Theme::current();
    while (QLayoutItem* item = _chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& list = _logic.perspectives();
    _chips->setVisible(!list.isEmpty());
    // The chips are made anew on each change, so the index a chip captures belongs to the list it
    // was built from.
    for (int i = 0; i < list.size(); ++i) {
        auto* chip = new QPushButton(list[i].name, _chips);
        chip->setObjectName(QStringLiteral("perspectiveChip_%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked(i == _logic.selectedIndex());
        chip->setCursor(Qt::PointingHandCursor);
        if (i == _logic.selectedIndex()) {
            chip->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.brandGreen.name()));
        }
        connect(chip, &QPushButton::clicked, this, [this, i] { _logic.selectChip(i); });
        _chipRow->addWidget(chip);
    }
    _chipRow->addStretch(1);
    // Index 0 stands for the note's own summary, which needs no text from the logic; the viewpoint
    // page keeps its last text meanwhile.
    if (list.isEmpty() || _logic.selectedIndex() == 0) {
        _pages->setCurrentWidget(_own);
        return;
    }
    _pages->setCurrentWidget(_perspectivePage);
    syncPerspective();
}

// Just watches the pointer and passes the event on, so selecting text and dragging the bar work as
// usual.
bool SummaryTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _text->viewport() || watched == _text->verticalScrollBar()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // syncPerspective reads this flag and leaves the scroll position alone while it is
            // set.
            _touching = true;
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide) {
            // Hide counts as a release too: a page hidden with the button down may not get the
            // release, and the flag would then stop the following for good.
            _touching = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString SummaryTab::shownText() const {
    return _pages->currentWidget() == _perspectivePage ? _text->toPlainText() : QString();
}

void SummaryTab::syncPerspective() {
    const qint64 id = selectedId();
    // Without a viewpoint for the id, the text, the buttons and the remembered state stay as they
    // are.
    const auto p = _logic.perspective(id);
    if (!p) {
        return;
    }
    QString text;
    // Status 2 with an empty summary does not count as done: the page is then empty and offers
    // neither copy nor save.
    const bool done = p->summaryStatus == 2 && !p->summary.isEmpty();
    // A running generation wins over the stored status, so a retry after a failure shows its
    // stream and not the failure line.
    if (const auto streaming = _logic.generatingText(id)) {
        text = streaming->isEmpty() ? QStringLiteral("正在生成中...") : *streaming;
    } else if (done) {
        const auto ops = _logic.parsed(id);
        text = ops ? plainTextOf(*ops) : QString();
    } else if (p->summaryStatus == 1) {
        text = QStringLiteral("正在生成总结...");
    } else if (p->summaryStatus == 3) {
        text = QStringLiteral("生成失败，点击重试");
    }
    // The streamed text is followed unless the reader scrolled up by the follow distance (in
    // pixels) or holds the pointer down in the page.
    QScrollBar* bar = _text->verticalScrollBar();
    // Measured before the text changes, since new text raises the maximum. With a maximum of 1000,
    // a value of 920 is 80 px away and follows; 880 is 120 px away and stays.
    const bool follow = !_touching && bar->maximum() - bar->value() < kFollowDistance;
    // The waiting line does not count as streamed, so the first real piece replaces it instead of
    // being added after it.
    const bool streamed = _logic.generatingText(id).has_value() && !_logic.generatingText(id)->isEmpty();
    // With "ab" shown, "abcd" adds just "cd"; "axcd" no longer starts with the shown text and is
    // set whole.
    if (streamed && _shownId == id && _shownStreamed && text.size() >= _shown.size() &&
        QStringView(text).left(_shown.size()) == _shown) {
        // Only the new part goes in: a long stream is not laid out again for every part.
        if (text.size() > _shown.size()) {
            // A cursor of its own, so the insertion does not replace what the reader has selected
            // in the view.
            QTextCursor end(_text->document());
            end.movePosition(QTextCursor::End);
            end.insertText(text.mid(_shown.size()));
        }
    } else if (_shownId != id || text != _shown) {
        _text->setPlainText(text);
    }
    _shown = text;
    _shownId = id;
    _shownStreamed = streamed;
    if (follow) {
        // The whole text laid out first, so that the end is where the bar says.
        (void)_text->document()->documentLayout()->documentSize();
        bar->setValue(bar->maximum());
    }
    // A retry under way hides the buttons even while the stored status still says failed or done.
    const bool generating = _logic.generatingText(id).has_value();
    _retry->setVisible(!generating && p->summaryStatus == 3);
    _copy->setVisible(!generating && done);
    _save->setVisible(!generating && done && _logic.canSaveAsNote());
}

}  // namespace vorlen::detail::ui
