/*
 * Paints a clickable audio bar and passes a click on to the play callback it was given. The note's
 * isPlay flag picks the icon and the time text at paint time, so the bar keeps no playing state of
 * its own and must be repainted after the flag changes. The summary control is a child widget that
 * resizeEvent places, both on a real resize and when the notifier reports a change. A file bar
 * only calls the callback, while a link bar can also fall back to a web page.
 */
#include "controls/media/ui/voice_bars.h"

#include "controls/media/media_texts.h"
#include "controls/media/ui/ai_status_widgets.h"
#include "foundation/date_format_util.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"

#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <exception>

namespace vorlen::controls {

namespace {

constexpr int kHeight = 40;

}  // namespace

VoicePlayBar::VoicePlayBar(Kind kind, ContentBean* note, qint64 durationSeconds, QString playingTime,
                           AiParseNotifier* notifier, MediaBlockDeps deps, QWidget* parent)
    : QWidget(parent),
      _kind(kind),
      _note(note),
      _duration(kind == Kind::link ? 0 : durationSeconds),
      _playingTime(std::move(playingTime)),
      _deps(deps) {
    setCursor(Qt::PointingHandCursor);
    // The member _deps took its copy in the initializer list, so moving the parameter into the
    // control here leaves the bar's own callbacks intact.
    _entry =
        new AiStatusControl(kind == Kind::file ? AiStatusPlace::fileVoiceBar : AiStatusPlace::linkVoiceBar,
                            note, notifier, std::move(deps), this);
    connect(notifier, &AiParseNotifier::changed, this, [this] {
        // The entry's size hint may differ after a change, so it is placed again; resizeEvent does
        // not read its argument, so null will do.
        resizeEvent(nullptr);
        update();
    });
    setFixedSize(sizeHint());
}

void VoicePlayBar::setPlayingTime(const QString& text) {
    _playingTime = text;
    update();
}

// The running text wins for both kinds while the note plays. An idle bar shows its length, or
// nothing for a link or a zero duration.
QString VoicePlayBar::timeText() const {
    if (_note && _note->isPlay) {
        return _playingTime;
    }
    if (_kind == Kind::link || _duration == 0) {
        return {};
    }
    return DateFormatUtil::formatSeconds(_duration);
}

int VoicePlayBar::barWidth() const {
    const bool polished = _note && media_texts::isPolishSuccess(*_note);
    return _kind == Kind::file ? int(media_texts::voiceBarWidth(_duration, polished, 500, 220))
                               : int(media_texts::voiceBarWidth(_duration, polished, 600, 240));
}

QSize VoicePlayBar::sizeHint() const {
    return {barWidth(), kHeight};
}

void VoicePlayBar::resizeEvent(QResizeEvent*) {
    const QSize entry = _entry->sizeHint();
    // Keeps the entry 12 px from the right edge and centred in height: a 60x24 entry in a 300x40
    // bar lands at (228, 8).
    _entry->setGeometry(width() - entry.width() - 12, (height() - entry.height()) / 2, entry.width(),
                        entry.height());
}

void VoicePlayBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.appColorAlpha10);
    p.drawRoundedRect(rect(), 8, 8);
    // The type mark: a tinted tile with a wave.
    const QRectF tile(4, 4, 32, 32);
    p.setBrush(colors.paleGreen);
    p.drawRoundedRect(tile, 6, 6);
    p.setPen(QPen(colors.brandGreen, 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const double h = (i % 2 == 0) ? 8 : 14;
        const double x = tile.left() + 10 + i * 4;
        p.drawLine(QPointF(x, tile.center().y() - h / 2), QPointF(x, tile.center().y() + h / 2));
    }
    const QRectF icon(44, (height() - 20) / 2.0, 20, 20);
    if (_note && _note->isPlay) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.brandGreen);
        // Taking 5 px off each side of the 20 px icon box leaves a 10 px stop square.
        p.drawRoundedRect(icon.adjusted(5, 5, -5, -5), 1, 1);
    } else {
        media_marks::playMark(p, icon, colors.brandGreen, colors.onDark);
    }
    p.setPen(colors.brandGreen);
    p.setFont(Theme::current().font(12));
    p.drawText(QRectF(icon.right() + 6, 0, 90, height()), Qt::AlignLeft | Qt::AlignVCenter, timeText());
}

void VoicePlayBar::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, so dragging off the bar before letting
    // go cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return;
    }
    event->accept();
    play();
}

void VoicePlayBar::play() {
    if (!_note) {
        return;
    }
    if (_kind == Kind::file) {
        if (_deps.playVoice) {
            _deps.playVoice(*_note, _duration);
        }
        return;
    }
    try {
        if (!_deps.playVoice) {
            // A missing callback is thrown so that it takes the same path as a playVoice that
            // fails: log, then the play page, then a toast if that page does not open.
            throw std::runtime_error("no player");
        }
        _deps.playVoice(*_note, 0);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("提起资源播放异常：") + QString::fromUtf8(e.what()));
        const Media* m =
            _note->attachment && !_note->attachment->isEmpty() ? &_note->attachment->first() : nullptr;
        const QString page =
            m && m->iframeContent ? m->iframeContent->playUrl.value_or(QString()) : QString();
        if (!_deps.openWebAddress(page)) {
            ToastUtil::showWaringToast(QStringLiteral("播放异常"));
        }
    }
}

}  // namespace vorlen::controls
