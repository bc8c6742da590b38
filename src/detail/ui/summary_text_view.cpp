/*
 * Shows a read-only text or a notice in a scroll area whose parts are placed by hand. Content
 * given while the view is hidden is kept as pending and goes in on the next show event, at the
 * width of that moment. Each change of content, size or extra control ends in one placing pass,
 * which stacks the visible parts from top to bottom and sizes the body to fit.
 */
#include "detail/ui/summary_text_view.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kSide = 16;
constexpr int kTop = 8;
constexpr int kGap = 8;

}  // namespace

SummaryTextView::SummaryTextView(editor::CachedNoteDocuments& documents,
                                 controls::ReadOnlySelectionCoordinator& selection, QWidget* parent)
    : QScrollArea(parent) {
    const Theme& theme = Theme::current();
    setObjectName(QStringLiteral("summaryContent"));
    setFrameShape(QFrame::NoFrame);
    // place gives the body its size; a resizable scroll area would set it as well.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("summaryBody"));
    _notice = plainLabel(_body);
    _notice->setObjectName(QStringLiteral("summaryNotice"));
    _notice->setAlignment(Qt::AlignCenter);
    _notice->hide();
    _text = new controls::BuildText(documents, selection, nullptr, _body);
    _text->setObjectName(QStringLiteral("summaryText"));
    _text->setExpandable(false);
    _text->hide();
    _aiNote = plainLabel(QStringLiteral("(内容由AI生成)"), _body);
    _aiNote->setObjectName(QStringLiteral("summaryAiNote"));
    _aiNote->setFont(theme.font(12));
    _aiNote->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.menuMutedText.name()));
    _aiNote->hide();
    setWidget(_body);
}

void SummaryTextView::setTopRight(QWidget* widget) {
    // The earlier control is deleted, not handed back; null leaves the corner empty.
    delete _topRight;
    _topRight = widget;
    if (_topRight) {
        _topRight->setParent(_body);
        // Setting a new parent hides a widget, so it has to be shown again.
        _topRight->show();
    }
    place();
}

void SummaryTextView::setBottomSpace(int pixels) {
    _bottom = pixels;
    place();
}

void SummaryTextView::showNotice(const QString& text) {
    // Otherwise a text still waiting would be laid out at the next show, under a notice that has
    // taken its place.
    _pending.reset();
    _notice->setText(text);
    _notice->show();
    _text->hide();
    _aiNote->hide();
    place();
}

void SummaryTextView::showContent(ContentList content, controls::BuildText::Note note,
                                  bool governmentDocument, bool aiNote) {
    _notice->hide();
    _text->show();
    _aiNote->setVisible(aiNote);
    // A second call before the view is shown replaces the first, whose text is then never laid
    // out.
    _pending = Pending{std::move(content), std::move(note), governmentDocument};
    if (isVisible()) {
        applyPending();
    }
}

void SummaryTextView::applyPending() {
    if (!_pending) {
        return;
    }
    // At its width before the text goes in: a document is laid out at the width it is made at.
    const int inner = std::max(1, viewport()->width() - 2 * kSide);
    if (_text->width() != inner) {
        _text->resize(inner, _text->height());
    }
    // Emptied before place runs, because place skips the text while something is pending.
    Pending pending = std::move(*_pending);
    _pending.reset();
    _text->setGovernmentDocument(pending.governmentDocument);
    _text->setContent(std::move(pending.content), std::move(pending.note));
    place();
}

void SummaryTextView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    applyPending();
}

bool SummaryTextView::viewportEvent(QEvent* event) {
    // The base class handles the resize first, then the parts follow the new viewport width.
    const bool done = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        place();
    }
    return done;
}

void SummaryTextView::place() {
    const int width = viewport()->width();
    // A viewport 400 wide leaves 368 for the text; the floor of 1 keeps the width positive in a
    // very narrow view.
    const int inner = std::max(1, width - 2 * kSide);
    int y = kTop;
    if (_topRight) {
        const QSize s = _topRight->sizeHint();
        // With a width of 400, a control 60 wide stands at x = 324; one too wide for the row
        // starts at the left margin.
        _topRight->setGeometry(std::max(kSide, width - kSide - s.width()), y, s.width(), s.height());
        y += s.height() + kGap;
    }
    // isHidden tells whether the part itself was hidden, so the placing is also right while the
    // whole view is not on screen.
    if (!_notice->isHidden()) {
        const int h = _notice->sizeHint().height();
        _notice->setGeometry(kSide, y, inner, h);
        y += h + kGap;
    }
    if (!_text->isHidden() && !_pending) {
        // The new width first (one layout), then its height at that width (already known).
        if (_text->width() != inner) {
            _text->resize(inner, _text->height());
        }
        const int h = _text->heightForWidth(inner);
        _text->setGeometry(kSide, y, inner, h);
        y += h + kGap;
    }
    if (!_aiNote->isHidden()) {
        const int h = _aiNote->sizeHint().height();
        _aiNote->setGeometry(kSide, y, inner, h);
        y += h;
    }
    // At least as tall as the viewport, so a short text leaves nothing to scroll.
    _body->resize(width, std::max(y + _bottom, viewport()->height()));
}

}  // namespace vorlen::detail::ui
