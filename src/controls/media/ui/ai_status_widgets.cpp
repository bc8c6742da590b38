/*
 * Paints the small transcription and summary status controls of media notes and turns clicks on
 * them into parse requests, callbacks and tracking points. The media_marks functions draw the
 * glyphs and leave the painter's state as they found it. AiStatusControl stores no status of its
 * own: text, spinner, arrow and size are worked out at each call from the notifier's report and
 * the note's first attachment, so a notifier change needs just a new layout and a repaint.
 * VoiceEndTransferButWidget instead reads the summary status of the note copy it was built with.
 */
#include "controls/media/ui/ai_status_widgets.h"

#include "controls/media/media_texts.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorlen::controls {

namespace media_marks {

void spinner(QPainter& p, const QRectF& r, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: from 12
    // o'clock through 270 degrees to 9 o'clock, leaving the upper left quarter open.
    p.drawArc(r.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    p.restore();
}

void startMark(QPainter& p, const QRectF& r, const QColor& color) {
    // A four-pointed spark.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF c = r.center();
    // Points and notches alternate around the centre: in a 14-wide rectangle the points lie 7 away
    // and the notches 1.75 on both axes. Both come from the width; the height plays no part.
    const double a = r.width() / 2;
    const double b = r.width() / 8;
    p.drawPolygon(QPolygonF{QPointF(c.x(), c.y() - a), QPointF(c.x() + b, c.y() - b),
                            QPointF(c.x() + a, c.y()), QPointF(c.x() + b, c.y() + b),
                            QPointF(c.x(), c.y() + a), QPointF(c.x() - b, c.y() + b),
                            QPointF(c.x() - a, c.y()), QPointF(c.x() - b, c.y() - b)});
    p.restore();
}

void retryMark(QPainter& p, const QRectF& r, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = r.adjusted(2, 2, -2, -2);
    // The arc runs counterclockwise from 60 to 360 degrees, which leaves a gap between 1 and 3
    // o'clock for the upright stroke drawn next.
    p.drawArc(ring, 60 * 16, 300 * 16);
    p.drawLine(QPointF(ring.right(), ring.top()), QPointF(ring.right(), ring.center().y() - 1));
    p.restore();
}

void arrowMark(QPainter& p, const QRectF& r, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF a = r.adjusted(r.width() * 0.35, r.height() * 0.2, -r.width() * 0.3, -r.height() * 0.2);
    p.drawPolyline(QPolygonF{a.topLeft(), QPointF(a.right(), a.center().y()), a.bottomLeft()});
    p.restore();
}

void playMark(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glyph) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    p.setBrush(glyph);
    // The left inset is larger than the right, which puts the triangle's centroid near the
    // circle's centre: corners at 38 %, 72 % and 38 % of the width average about 49 %.
    const QRectF t = r.adjusted(r.width() * 0.38, r.height() * 0.3, -r.width() * 0.28, -r.height() * 0.3);
    p.drawPolygon(QPolygonF{t.topLeft(), QPointF(t.right(), t.center().y()), t.bottomLeft()});
    p.restore();
}

}  // namespace media_marks

namespace {

constexpr int kColumnWidth = 72;

QFont pixelFont(int px) {
    return Theme::current().font(px);
}

}  // namespace

AiStatusControl::AiStatusControl(AiStatusPlace place, ContentBean* note, AiParseNotifier* notifier,
                                 MediaBlockDeps deps, QWidget* parent)
    : QWidget(parent), _place(place), _note(note), _notifier(notifier), _deps(std::move(deps)) {
    setCursor(Qt::PointingHandCursor);
    if (_notifier) {
        // A new report can change the text and the arrow, hence the width, so the layout has to
        // ask for the size hint again besides the repaint.
        connect(_notifier, &AiParseNotifier::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
}

const Media* AiStatusControl::attachment() const {
    if (!_note || !_note->attachment || _note->attachment->isEmpty()) {
        return nullptr;
    }
    // Points into the note's own list, so it is fetched anew for each use and must not be kept
    // across a change of that list.
    return &_note->attachment->first();
}

bool AiStatusControl::isColumn() const {
    return _place == AiStatusPlace::linkMediaRow || _place == AiStatusPlace::videoBlock;
}

qint64 AiStatusControl::shownState() const {
    const std::optional<AiParseReport> report = _notifier ? _notifier->value() : std::nullopt;
    return _place == AiStatusPlace::linkMediaRow ? media_texts::linkRowState(report, attachment())
                                                 : media_texts::blockState(report, attachment());
}

std::optional<double> AiStatusControl::shownProgress() const {
    const std::optional<AiParseReport> report = _notifier ? _notifier->value() : std::nullopt;
    const std::optional<double> scheduled = report ? report->schedule : std::nullopt;
    // The attachment carries no transient progress in this build; the report's schedule counts.
    return scheduled;
}

QString AiStatusControl::text() const {
    return media_texts::parseStatusText(shownState(), shownProgress(), _place == AiStatusPlace::fileVoiceBar);
}

bool AiStatusControl::spins() const {
    return media_texts::isParsing(shownState());
}

bool AiStatusControl::showsArrow() const {
    const qint64 state = shownState();
    return !isColumn() && (state == 2 || state == 3);
}

QSize AiStatusControl::sizeHint() const {
    if (isColumn()) {
        return {kColumnWidth, 64};
    }
    const int textWidth = QFontMetrics(pixelFont(12)).horizontalAdvance(text());
    // Icon 14, gap 4, text, then gap 4 and arrow 12: a 48-wide text with an arrow gives 82.
    // paintEvent() places its parts by the same numbers, so both must change together.
    return {14 + 4 + textWidth + (showsArrow() ? 4 + 12 : 0), 20};
}

void AiStatusControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    const qint64 state = shownState();
    p.setFont(pixelFont(12));
    if (isColumn()) {
        p.setPen(QPen(colors.divider, 1));
        p.drawLine(QPointF(0.5, 8), QPointF(0.5, height() - 8));
        // The icon ends at the middle of the column and the text starts 2 below it: at height 64
        // the icon spans 14 to 32 and the text starts at 34.
        const QRectF icon(width() / 2.0 - 9, height() / 2.0 - 18, 18, 18);
        // A column shows the start mark for every state that does not spin; the retry mark belongs
        // to the summary entries.
        if (spins()) {
            media_marks::spinner(p, icon, colors.brandGreen);
        } else {
            media_marks::startMark(p, icon, colors.brandGreen);
        }
        p.setPen(colors.secondaryText);
        p.drawText(QRectF(0, icon.bottom() + 2, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
        return;
    }
    const QRectF icon(0, height() / 2.0 - 7, 14, 14);
    if (spins()) {
        media_marks::spinner(p, icon, colors.brandGreen);
    } else if (state == 3) {
        media_marks::retryMark(p, icon, colors.secondaryText);
    } else {
        media_marks::startMark(p, icon, colors.brandGreen);
    }
    p.setPen(colors.secondaryText);
    const int textWidth = p.fontMetrics().horizontalAdvance(text());
    p.drawText(QRectF(18, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (showsArrow()) {
        media_marks::arrowMark(p, QRectF(18 + textWidth + 4, height() / 2.0 - 6, 12, 12),
                               colors.secondaryText);
    }
}

void AiStatusControl::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the bar around the entry never sees the press
}

void AiStatusControl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release outside the control cancels the click, though the event is still consumed.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        click();
    }
}

void AiStatusControl::click() {
    if (!_note) {
        return;
    }
    if (_deps.aiParse) {
        std::function<void(const std::optional<AiParseReport>&)> update =
            [](const std::optional<AiParseReport>&) {};
        if (_place == AiStatusPlace::linkVoiceBar || _place == AiStatusPlace::fileVoiceBar) {
            // The voice bars feed their own notifier with the reports of this note only.
            QPointer<AiParseNotifier> notifier = _notifier;
            // The callback holds copies of the ids and a guarded pointer instead of this control,
            // so a report that arrives after the control is gone still reaches a living notifier
            // and is dropped otherwise.
            const QString id = _note->id.value_or(QString());
            const QString unique = _note->unique_id.value_or(QString());
            update = [notifier, id, unique](const std::optional<AiParseReport>& report) {
                // A note without an id yields an empty string here, so an empty blockId is refused
                // first; otherwise it would match such a note.
                if (notifier && report && !report->blockId.isEmpty() &&
                    (report->blockId == id || report->blockId == unique)) {
                    notifier->setValue(report);
                }
            };
        }
        _deps.aiParse->clickParseTask(*_note, update);
    }
    const Media* media = attachment();
    // Read after the parse call, and from the attachment rather than the report. Status 2 selects
    // the Look variant of the tracking point; a missing attachment or status counts as not done.
    const bool done = media && media->embeddingStatus.value_or(-1) == 2;
    switch (_place) {
        case AiStatusPlace::linkMediaRow: {
            const qint64 source = media ? media->sourceType.value_or(0) : 0;
            if (source == 3) {
                _deps.point(done ? PointActionType::clickAiExtractAudioParseLook
                                 : PointActionType::clickAiExtractAudioParse);
            } else if (source == 4) {
                _deps.point(done ? PointActionType::clickAiExtractVideoParseLook
                                 : PointActionType::clickAiExtractVideoParse);
            }
            break;
        }
        case AiStatusPlace::videoBlock:
            _deps.point(done ? PointActionType::clickAiVideoParseLook : PointActionType::clickAiVideoParse);
            break;
        case AiStatusPlace::linkVoiceBar:
        case AiStatusPlace::fileVoiceBar:
            _deps.point(done ? PointActionType::clickAiAudioParseLook : PointActionType::clickAiAudioParse);
            break;
    }
    // The local callback of the same name is out of scope here, so this is the widget's repaint.
    // It shows a change to the note that no notifier signal has announced.
    update();
}

VoiceEndTransferButWidget::VoiceEndTransferButWidget(ContentBean note, Actions actions, MediaBlockDeps deps,
                                                     QWidget* parent)
    : QWidget(parent), _note(std::move(note)), _actions(std::move(actions)), _deps(std::move(deps)) {}

QString VoiceEndTransferButWidget::text() const {
    if (!_note.summaryStatus) {
        return {};
    }
    switch (*_note.summaryStatus) {
        case 1:
            return QStringLiteral("处理中");
        case 2:
            return QStringLiteral("查看总结");
        case 3:
            return QStringLiteral("总结失败");
        default:
            return {};
    }
}

QSize VoiceEndTransferButWidget::sizeHint() const {
    if (!_note.summaryStatus) {
        return {0, 0};
    }
    const int textWidth = QFontMetrics(pixelFont(12)).horizontalAdvance(text());
    // Status 2 alone gets the arrow, a gap of 4 plus 12: a 48-wide text gives 18 + 48 + 16 = 82,
    // matching the positions in paintEvent().
    return {18 + textWidth + (*_note.summaryStatus == 2 ? 16 : 0), 20};
}

void VoiceEndTransferButWidget::paintEvent(QPaintEvent*) {
    if (!_note.summaryStatus) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    const qint64 status = *_note.summaryStatus;
    const QRectF icon(0, height() / 2.0 - 7, 14, 14);
    if (status == 1) {
        media_marks::spinner(p, icon, colors.brandGreen);
    } else if (status == 2) {
        media_marks::startMark(p, icon, colors.brandGreen);
    } else if (status == 3) {
        media_marks::retryMark(p, icon, colors.secondaryText);
    }
    p.setFont(pixelFont(12));
    p.setPen(colors.secondaryText);
    const int textWidth = p.fontMetrics().horizontalAdvance(text());
    p.drawText(QRectF(18, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (status == 2) {
        media_marks::arrowMark(p, QRectF(18 + textWidth + 4, height() / 2.0 - 6, 12, 12),
                               colors.secondaryText);
    }
}

void VoiceEndTransferButWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // An absent status becomes -1 and matches neither branch. Status 2 records its tracking point
    // even when openDetail is not set, while status 3 does nothing without onSummary.
    const qint64 status = _note.summaryStatus.value_or(-1);
    if (status == 2) {
        if (_actions.openDetail) {
            _actions.openDetail();
        }
        _deps.point(PointActionType::clickSummaryParseLook);
    } else if (status == 3 && _actions.onSummary) {
        _actions.onSummary();
    }
}

}  // namespace vorlen::controls
