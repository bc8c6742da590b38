/*
 * Draws the body of a voice note: a pill with play state, time and an optional tail control, then
 * up to two rows of painted text buttons. VoiceContainerWidget takes the note's state in
 * readNote(), subscribes to the playback of its audio and rebuilds tail and rows in rebuildRows(),
 * while onRecord() handles each playback report. Taps come back through callbacks guarded by a
 * QPointer, and replaced controls are hidden at once but deleted later, since a tap can replace
 * the very button it came from. BuildVoicePlayWidget is a single bar that paints similar state
 * itself and leaves playing to its caller.
 */
#include "voice/ui/voice_container_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/media/media_texts.h"
#include "controls/media/ui/ai_status_widgets.h"
#include "foundation/date_format_util.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "voice/player_util.h"
#include "voice/voice_body_rules.h"
#include "voice/voice_note_actions.h"

namespace vorlen::voice::ui {

namespace {

constexpr int kBadge = 32;
constexpr int kIcon = 16;

/// A painted action of the body: an optional icon (or spinner, or red cross) and its text; a
/// left release inside calls its action.
class VoiceBodyButton final : public QWidget {
public:
    // Only icon uses _icon as an asset path; spinner and cross are drawn by code, and none leaves
    // no room for a mark.
    enum class Mark { none, icon, spinner, cross };

    VoiceBodyButton(QString text, QString icon, Mark mark, QColor color, std::function<void()> onTap,
                    QWidget* parent)
        : QWidget(parent),
          _text(std::move(text)),
          _icon(std::move(icon)),
          _mark(mark),
          _color(color),
          _onTap(std::move(onTap)) {
        setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // shownTexts() reads the label back through this property.
        setProperty("text", _text);
    }

    QSize sizeHint() const override {
        const QFontMetrics fm(Theme::current().font(Theme::current().fonts.caption));
        // The 16 of the mark plus a gap of 4 must match the x that paintEvent() uses, or the text
        // is cut off or the buttons sit too far apart.
        const int markW = _mark == Mark::none ? 0 : kIcon + 4;
        return {markW + fm.horizontalAdvance(_text), VoiceContainerWidget::kRowHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF mark(0, (height() - kIcon) / 2.0, kIcon, kIcon);
        int x = 0;
        switch (_mark) {
            case Mark::none:
                break;
            case Mark::icon:
                p.drawPixmap(mark.toRect(),
                             SvgAssets::pixmap(_icon, QSize(kIcon, kIcon), devicePixelRatioF()));
                x = kIcon + 4;
                break;
            case Mark::spinner:
                controls::media_marks::spinner(p, mark.adjusted(2, 2, -2, -2), _color);
                x = kIcon + 4;
                break;
            case Mark::cross: {
                p.setPen(QPen(Theme::current().colors.dangerRed, 1.6, Qt::SolidLine, Qt::RoundCap));
                const QRectF c = mark.adjusted(4, 4, -4, -4);
                p.drawLine(c.topLeft(), c.bottomRight());
                p.drawLine(c.topRight(), c.bottomLeft());
                x = kIcon + 4;
                break;
            }
        }
        p.setPen(_color);
        p.setFont(Theme::current().font(Theme::current().fonts.caption));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // An ignored release goes on to the parent widget. Letting go outside the button cancels
        // the tap.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !_onTap) {
            event->ignore();
            return;
        }
        event->accept();
        const std::function<void()> tap = _onTap;  // the tap may rebuild the row that holds this
        tap();
    }

private:
    QString _text;
    QString _icon;
    Mark _mark;
    QColor _color;
    std::function<void()> _onTap;
};

/// The pill: badge, play state, time, then the summary entrance or "查看润色".
class VoiceBodyBar final : public QWidget {
public:
    explicit VoiceBodyBar(VoiceContainerWidget* body) : QWidget(body), _body(body) {
        setObjectName(QStringLiteral("voiceBodyBar"));
        setCursor(Qt::PointingHandCursor);
    }

    // Takes ownership of the new tail by making it a child; null leaves the bar without one. The
    // old tail is only scheduled for deletion, so it is hidden first to vanish at once.
    void setTail(QWidget* tail) {
        if (_tail) {
            // It may be the control whose tap rebuilt the bar.
            _tail->hide();
            _tail->deleteLater();
        }
        _tail = tail;
        if (_tail) {
            // setParent() hides a widget, so show() has to follow.
            _tail->setParent(this);
            _tail->show();
        }
        placeTail();
    }
    [[nodiscard]] QWidget* tail() const { return _tail; }
    void setLoading(bool loading, bool playing) {
        _loading = loading;
        _playing = playing;
    }
    void setBadge(QString badge) { _badge = std::move(badge); }
    void setTimeColor(QColor c) { _timeColor = c; }

protected:
    void resizeEvent(QResizeEvent*) override { placeTail(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = Theme::current().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(colors.appColorAlpha10);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QRect badge(4, (height() - kBadge) / 2, kBadge, kBadge);
        p.drawPixmap(badge, SvgAssets::pixmap(_badge, badge.size(), devicePixelRatioF()));
        // With the badge from 4 to 35, the icon starts at 41 and ends at 61, which puts the time
        // at 67.
        const QRectF icon(badge.right() + 6, (height() - 20) / 2.0, 20, 20);
        if (_loading) {
            controls::media_marks::spinner(p, icon.adjusted(2, 2, -2, -2), colors.brandGreen);
        } else {
            const QString asset = _playing ? QStringLiteral("assets/svg/ic_voiceStop.svg")
                                           : QStringLiteral("assets/svg/ic_voiceStart.svg");
            p.drawPixmap(icon.toRect(), SvgAssets::pixmap(asset, QSize(20, 20), devicePixelRatioF()));
        }
        p.setPen(_timeColor);
        p.setFont(Theme::current().font(Theme::current().fonts.caption));
        const int tx = int(icon.right()) + 6;
        // The time ends 4 before the tail, or 8 before the edge without one. In a narrow bar this
        // can lie left of tx, so the width is held at 0 or more.
        const int right = _tail ? _tail->geometry().left() - 4 : width() - 8;
        p.drawText(QRect(tx, 0, std::max(0, right - tx), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   _body->timeText());
        // The tail is told apart by the object name that rebuildRows() gives it.
        if (_tail && _tail->objectName() == QLatin1String("voiceViewPolish")) {
            // The thin line before "查看润色".
            p.setPen(QPen(colors.secondaryText, 1));
            const int lx = _tail->geometry().left() - 2;
            p.drawLine(QPointF(lx, height() / 2.0 - 6), QPointF(lx, height() / 2.0 + 6));
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
            event->ignore();
            return;
        }
        event->accept();
        _body->tapBar();
    }

private:
    void placeTail() {
        if (!_tail) {
            return;
        }
        // The tail is anchored 12 from the right edge, so it has to be placed again on each
        // resize.
        const QSize s = _tail->sizeHint();
        _tail->setGeometry(width() - s.width() - 12, (height() - s.height()) / 2, s.width(), s.height());
    }

    VoiceContainerWidget* _body;
    QPointer<QWidget> _tail;
    QString _badge;
    QColor _timeColor;
    bool _loading = false;
    bool _playing = false;
};

/// Lays a row's buttons out from the left, 12 apart.
void placeRow(QWidget* row, const QList<QPointer<QWidget>>& buttons) {
    int x = 0;
    for (const QPointer<QWidget>& w : buttons) {
        // Buttons already deleted leave no gap.
        if (!w) {
            continue;
        }
        const QSize s = w->sizeHint();
        w->setGeometry(x, (row->height() - s.height()) / 2, s.width(), s.height());
        x += s.width() + 12;
    }
}

/// Old buttons go after the event that may be running in one of them.
void retire(QList<QPointer<QWidget>>& buttons) {
    for (const QPointer<QWidget>& w : buttons) {
        if (w) {
            // Until the event loop deletes them the old buttons would still show beside the new
            // ones, hence hide().
            w->hide();
            w->deleteLater();
        }
    }
    // The row then counts as empty for relayout() and sizeHint(), though the old buttons still
    // exist.
    buttons.clear();
}

}  // namespace

VoiceContainerWidget::VoiceContainerWidget(ContentBean* note, VoiceBodyDeps deps, VoiceBodyInputs inputs,
                                           QWidget* parent)
    : QWidget(parent), _note(note), _deps(std::move(deps)), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("voiceContainer"));
    _bar = new VoiceBodyBar(this);
    _transRow = new QWidget(this);
    _transRow->setObjectName(QStringLiteral("voiceTransRow"));
    _actionRow = new QWidget(this);
    _actionRow->setObjectName(QStringLiteral("voiceActionRow"));
    // Comes last because it ends in rebuildRows(), which works on the bar and both rows.
    readNote();
}

VoiceContainerWidget::~VoiceContainerWidget() = default;

// Also the way to show changes made to the same note, as its length, state and ids are taken over
// in readNote(). A null note returns early there and leaves the rows as they were.
void VoiceContainerWidget::setNote(ContentBean* note) {
    _note = note;
    readNote();
}

void VoiceContainerWidget::readNote() {
    if (!_note) {
        return;
    }
    const ContentBean& n = *_note;
    const bool hasAttachment = n.attachment && !n.attachment->isEmpty();
    if (hasAttachment) {
        _length = voice_body::lengthOf(n);
        _factor = voice_body::widthFactorOf(n);
    }
    _trans = voice_body::transStateOf(n);
    const QString fileId = hasAttachment ? n.attachment->first().id.value_or(QString()) : QString();
    const QString audioId = voice_body::audioIdOf(n);
    // Keeps a running subscription while the ids stay the same, so a refresh of the note does not
    // lose the playback state. The first call enters because nothing is subscribed yet.
    if (!_subscription.active() || fileId != _fileId || audioId != _audioId) {
        _fileId = fileId;
        _audioId = audioId;
        _subscription.reset();
        _record.reset();
        if (_deps.playback && !_audioId.isEmpty()) {
            // Audio that is already playing shows its state at once, without waiting for the next
            // report.
            _record = _deps.playback->registry().getAudioInfo(_audioId);
            QPointer<VoiceContainerWidget> self(this);
            _subscription = _deps.playback->subscribe(_audioId, [self](const AudioPlayInfo& info) {
                if (self) {
                    self->onRecord(info);
                }
            });
        }
    }
    rebuildRows();
}

void VoiceContainerWidget::onRecord(const AudioPlayInfo& info) {
    // Compared before _record is overwritten. Having no record counts as a change, so a first
    // report rebuilds the rows.
    const bool stateChanged = !_record || _record->playState != info.playState;
    _record = info;
    if (info.playState == AudioPlayState::stopped) {
        _record.reset();  // a stopped record leaves the registry
    }
    if (stateChanged) {
        rebuildRows();
    } else {
        // A report that only moves the time repaints the bar. Rebuilding here would replace the
        // buttons with each report, possibly between a press and its release.
        _bar->update();
        Q_EMIT changed();
    }
}

int VoiceContainerWidget::barWidth() const {
    return _note ? voice_body::barWidth(*_note,
                                        voice_body::showsSummaryEntrance(*_note, _deps.media.aiOffered()))
                 : 0;
}

QString VoiceContainerWidget::timeText() const {
    return voice_body::timeText(_length, _record);
}

bool VoiceContainerWidget::showsTranscript() const {
    return _note && voice_body::showsTranscript(*_note, false, _showText);
}

QStringList VoiceContainerWidget::shownTexts() const {
    QStringList out;
    if (QWidget* tail = static_cast<VoiceBodyBar*>(_bar)->tail()) {
        if (auto* entry = qobject_cast<controls::VoiceEndTransferButWidget*>(tail)) {
            out << entry->text();
        } else {
            out << tail->property("text").toString();
        }
    }
    for (const auto* list : {&_transButtons, &_actionButtons}) {
        for (const QPointer<QWidget>& w : *list) {
            if (w) {
                out << w->property("text").toString();
            }
        }
    }
    return out;
}

// Looks in the rows first, then at the tail. Retired buttons have left the lists, so a name finds
// the current one.
QWidget* VoiceContainerWidget::button(const QString& name) const {
    for (const auto* list : {&_transButtons, &_actionButtons}) {
        for (const QPointer<QWidget>& w : *list) {
            if (w && w->objectName() == name) {
                return w;
            }
        }
    }
    QWidget* tail = static_cast<VoiceBodyBar*>(_bar)->tail();
    return tail && tail->objectName() == name ? tail : nullptr;
}

// The words "spinner" and "cross" passed as icon choose a drawn mark; other non-empty values are
// asset paths. The colour falls back from the argument to the text colour in the inputs and then
// to the theme. The new button has no place until relayout() runs.
QWidget* VoiceContainerWidget::addButton(QWidget* row, const QString& name, const QString& text,
                                         const QString& icon, std::function<void()> onTap,
                                         std::optional<QColor> color) {
    const auto& colors = Theme::current().colors;
    VoiceBodyButton::Mark mark = icon.isEmpty() ? VoiceBodyButton::Mark::none : VoiceBodyButton::Mark::icon;
    if (icon == QLatin1String("spinner")) {
        mark = VoiceBodyButton::Mark::spinner;
    } else if (icon == QLatin1String("cross")) {
        mark = VoiceBodyButton::Mark::cross;
    }
    auto* b = new VoiceBodyButton(text, icon, mark,
                                  color.value_or(_inputs.textColor.value_or(colors.secondaryText)),
                                  std::move(onTap), row);
    b->setObjectName(name);
    // A child created under a visible parent stays hidden until it is shown.
    b->show();
    (row == _transRow ? _transButtons : _actionButtons).append(b);
    return b;
}

// Builds the tail and both rows anew from the note, then lays them out. It may run inside a tap on
// one of the old controls, because those are deleted only from the event loop.
void VoiceContainerWidget::rebuildRows() {
    if (!_note) {
        return;
    }
    const ContentBean& n = *_note;
    const auto& colors = Theme::current().colors;
    QPointer<VoiceContainerWidget> self(this);
    auto* bar = static_cast<VoiceBodyBar*>(_bar);
    bar->setBadge(voice_body::badgeAsset(n));
    bar->setTimeColor(_inputs.textColor.value_or(colors.brandGreen));
    // Any other state, or no record, leaves both false and the bar shows the start picture.
    bar->setLoading(_record && _record->playState == AudioPlayState::loading,
                    _record && _record->playState == AudioPlayState::playing);
    // The entrance has priority: a note that shows it gets no "查看润色" even when its polish is
    // complete.
    const bool entrance = voice_body::showsSummaryEntrance(n, _deps.media.aiOffered());
    if (entrance) {
        controls::VoiceEndTransferButWidget::Actions actions;
        actions.onSummary = [self] {
            if (self) {
                self->summary();
            }
        };
        actions.openDetail = [self] {
            if (self && self->_note && self->_deps.openDetail) {
                self->_deps.openDetail(*self->_note);
            }
        };
        auto* entry = new controls::VoiceEndTransferButWidget(n, std::move(actions), _deps.media);
        entry->setObjectName(QStringLiteral("voiceSummaryEntrance"));
        bar->setTail(entry);
    } else if (n.polishStatus() == PolishStateEnum::polishComplete) {
        auto* view = new VoiceBodyButton(
            QStringLiteral("查看润色"), {}, VoiceBodyButton::Mark::none, colors.brandGreen,
            [self] {
                if (self && self->_note && self->_deps.openDetail) {
                    // After the current event, as a tap on the card.
                    const ContentBean note = *self->_note;
                    // Both are copied out, so the later call does not read this widget; with self
                    // as context the call is dropped if the widget is deleted first.
                    const auto open = self->_deps.openDetail;
                    QTimer::singleShot(0, self, [open, note] { open(note); });
                }
            },
            nullptr);
        // The bar's paintEvent() looks for this name to draw the line before it.
        view->setObjectName(QStringLiteral("voiceViewPolish"));
        bar->setTail(view);
    } else {
        bar->setTail(nullptr);
    }

    // Cleared in every case, so a note without a failed or running transcription ends with an
    // empty row, which relayout() hides.
    retire(_transButtons);
    // A vault note keeps its bar and tail but gets neither row.
    const bool vault = n.isVault.value_or(0) == 1;
    if (_inputs.showTransRow && !vault && _trans == TransTexting::transTextFail) {
        addButton(_transRow, QStringLiteral("voiceTransFailed"), QStringLiteral("转换失败"), {}, {},
                  colors.dangerRed);
        addButton(
            _transRow, QStringLiteral("voiceRetryTrans"), QStringLiteral("重新转换"), {},
            [self] {
                if (self && self->_inputs.onRetryTransText) {
                    self->_inputs.onRetryTransText();
                }
            },
            colors.brandGreen);
    } else if (_inputs.showTransRow && !vault && _trans == TransTexting::transTexting) {
        addButton(_transRow, QStringLiteral("voiceTransRunning"), QStringLiteral("转换中"),
                  QStringLiteral("spinner"), {});
    }

    retire(_actionButtons);
    if (!vault) {
        // The lambda itself runs only within this call and can use this; the tap inside may come
        // much later and goes through self.
        auto toggle = [this, self] {
            addButton(_actionRow, QStringLiteral("voiceToggleText"),
                      _showText ? QStringLiteral("隐藏文字") : QStringLiteral("查看文字"),
                      _showText ? QStringLiteral("assets/svg/ic_visableText.svg")
                                : QStringLiteral("assets/svg/ic_showText.svg"),
                      [self] {
                          if (self) {
                              self->toggleText();
                          }
                      });
        };
        const QString refresh = QStringLiteral("assets/svg/ic_refresh.svg");
        switch (voice_body::actionRowFor(n)) {
            case voice_body::ActionRow::none:
                break;
            case voice_body::ActionRow::polish:
                addButton(_actionRow, QStringLiteral("voicePolish"), QStringLiteral("AI润色"),
                          QStringLiteral("assets/ic_voice_jrectangle.png"), [self] {
                              if (self) {
                                  self->polish();
                              }
                          });
                toggle();
                break;
            case voice_body::ActionRow::polishing:
                // A status without an action, so no second polish can be started from this row
                // while one runs.
                addButton(_actionRow, QStringLiteral("voicePolishing"), QStringLiteral("AI润色中..."),
                          QStringLiteral("spinner"), {});
                break;
            case voice_body::ActionRow::polishFailed:
                addButton(_actionRow, QStringLiteral("voicePolishFailed"), QStringLiteral("润色失败"),
                          QStringLiteral("cross"), {}, colors.dangerRed);
                addButton(_actionRow, QStringLiteral("voiceRepolish"), QStringLiteral("重新润色"), refresh,
                          [self] {
                              if (self) {
                                  self->polish();
                              }
                          });
                break;
            case voice_body::ActionRow::resummary:
                addButton(_actionRow, QStringLiteral("voiceResummary"), QStringLiteral("重新智能总结"),
                          refresh, [self] {
                              if (self) {
                                  self->summary();
                              }
                          });
                toggle();
                break;
            case voice_body::ActionRow::toggleOnly:
                toggle();
                break;
        }
    }
    // Needs the finished lists. updateGeometry() then tells a surrounding layout that the height
    // may differ, and changed() comes last so that listeners find the new rows.
    relayout();
    updateGeometry();
    update();
    Q_EMIT changed();
}

void VoiceContainerWidget::relayout() {
    int y = 0;
    // At least 120 wide, else as wide as barWidth() but no wider than the widget: a barWidth() of
    // 200 in a width of 150 gives 150, one of 80 gives 120.
    _bar->setGeometry(0, y, std::min(std::max(barWidth(), 120), std::max(width(), 120)), kBarHeight);
    y += kBarHeight;
    for (auto [row, buttons] :
         {std::pair{_transRow, &_transButtons}, std::pair{_actionRow, &_actionButtons}}) {
        const bool shown = !buttons->isEmpty();
        // An empty row is hidden and takes no gap; sizeHint() adds up the height by the same rule,
        // so change both together.
        row->setVisible(shown);
        if (shown) {
            y += kGap;
            row->setGeometry(0, y, std::max(width(), 1), kRowHeight);
            placeRow(row, *buttons);
            y += kRowHeight;
        }
    }
}

QSize VoiceContainerWidget::sizeHint() const {
    int h = kBarHeight;
    for (const auto* buttons : {&_transButtons, &_actionButtons}) {
        if (!buttons->isEmpty()) {
            h += kGap + kRowHeight;
        }
    }
    return {std::max(barWidth(), 120), h};
}

void VoiceContainerWidget::resizeEvent(QResizeEvent*) {
    relayout();
}

// The flag flips first, so the callback gets the new value and the rebuilt button the matching
// label.
void VoiceContainerWidget::toggleText() {
    _showText = !_showText;
    if (_inputs.onShowTextChanged) {
        _inputs.onShowTextChanged(_showText);
    }
    rebuildRows();
}

void VoiceContainerWidget::summary() {
    if (!_note || !_deps.actions) {
        return;
    }
    // Dropping the Task does not stop the work: a QCoro coroutine runs on without it. The returned
    // note is not used here.
    QCoro::Task<ContentBean> running = _deps.actions->summary(*_note);
    (void)running;
}

void VoiceContainerWidget::polish(bool force) {
    if (!_note || !_deps.actions) {
        return;
    }
    // Opens the text if it is hidden; a shown one is left alone, as toggleText() would close it.
    if (!_showText) {
        toggleText();
    }
    QCoro::Task<ContentBean> running = _deps.actions->polish(*_note, force);
    (void)running;
}

// An onPlayTap in the inputs takes over the tap completely. Otherwise a playing record is paused,
// and every other state, loading included, goes to playSelf().
void VoiceContainerWidget::tapBar() {
    if (!_note) {
        return;
    }
    if (_inputs.onPlayTap) {
        _inputs.onPlayTap(*_note, _length);
        return;
    }
    if (_audioId.isEmpty() || !_deps.player) {
        return;
    }
    if (_record && _record->playState == AudioPlayState::playing) {
        _deps.player->pause();
        return;
    }
    QCoro::Task<> playing = playSelf(*_note);
    (void)playing;
}

// Takes the note by value because the coroutine can outlive the caller's note while it waits for
// the address.
QCoro::Task<> VoiceContainerWidget::playSelf(ContentBean note) {
    if (!note.attachment || note.attachment->isEmpty()) {
        co_return;
    }
    const Media media = note.attachment->first();
    QString url;
    // With sourceType 3 the address comes from iframeContent and no signing is asked for; other
    // media have their path signed.
    if (media.sourceType == 3) {
        url = media.iframeContent ? media.iframeContent->masterUrl.value_or(QString()) : QString();
    } else if (_deps.signUrl) {
        QPointer<VoiceContainerWidget> self(this);
        auto signing = _deps.signUrl(media.path.value_or(QString()));
        const std::optional<QString> signedUrl = co_await std::move(signing);
        // The widget may be deleted during the wait, so no member is touched before this check.
        if (!self) {
            co_return;
        }
        url = signedUrl.value_or(QString());
    }
    // Reached with no signUrl, a signing that gave nothing or a missing masterUrl.
    if (url.isEmpty()) {
        LogUtils::e(QStringLiteral("语音播放地址为空: ") + _audioId);
        co_return;
    }
    PlayerUtil* player = _deps.player;
    if (!player) {
        co_return;
    }
    // No member is used after this wait, so self needs no second check.
    QCoro::Task<std::optional<qint64>> started =
        player->play(_audioId, note.type.value_or(QString()), note, media, url);
    (void)co_await std::move(started);
}

// Keeps its own copy of the note and raises a negative length to 0. Without playback or an audio
// id there is no subscription, and the bar paints as one without a record.
BuildVoicePlayWidget::BuildVoicePlayWidget(ContentBean note,
                                           std::function<void(const ContentBean&, qint64)> onPlayTap,
                                           qint64 length, AudioStateDispatch* playback,
                                           std::function<void(const ContentBean&)> openDetail,
                                           QWidget* parent)
    : QWidget(parent),
      _note(std::move(note)),
      _onPlayTap(std::move(onPlayTap)),
      _length(std::max<qint64>(0, length)),
      _openDetail(std::move(openDetail)) {
    setObjectName(QStringLiteral("voicePlayBar"));
    setCursor(Qt::PointingHandCursor);
    const QString id = voice_body::audioIdOf(_note);
    if (playback && !id.isEmpty()) {
        _record = playback->registry().getAudioInfo(id);
        QPointer<BuildVoicePlayWidget> self(this);
        _subscription = playback->subscribe(id, [self](const AudioPlayInfo& info) {
            if (!self) {
                return;
            }
            // As in onRecord(), a stopped report leaves no record, but there are no rows to
            // rebuild, so a repaint does for each report.
            self->_record = info;
            if (info.playState == AudioPlayState::stopped) {
                self->_record.reset();
            }
            self->update();
        });
    }
}

QString BuildVoicePlayWidget::timeText() const {
    return voice_body::timeText(_length, _record);
}

int BuildVoicePlayWidget::barWidth() const {
    const bool polished = _note.polishStatus() == PolishStateEnum::polishComplete;
    return int(std::lround(controls::media_texts::voiceWidthFactor(_length) * voice_body::kBarBase +
                           (polished ? 20.0 : 0.0)));
}

// Serves both painting and hit testing, so the text reacts where it is drawn. With a text 48 wide
// in a bar of 200 it starts at 200 - 48 - 12 = 140. The empty rectangle contains no point, so
// without a finished polish a tap there counts as a play tap.
QRect BuildVoicePlayWidget::viewPolishRect() const {
    if (_note.polishStatus() != PolishStateEnum::polishComplete) {
        return {};
    }
    const QFontMetrics fm(Theme::current().font(Theme::current().fonts.caption));
    const int w = fm.horizontalAdvance(QStringLiteral("查看润色"));
    return {width() - w - 12, 0, w, height()};
}

QSize BuildVoicePlayWidget::sizeHint() const {
    return {std::max(barWidth(), 100), kHeight};
}

void BuildVoicePlayWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.appColorAlpha10);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QRectF icon(12, (height() - kIcon) / 2.0, kIcon, kIcon);
    if (_record && _record->playState == AudioPlayState::loading) {
        controls::media_marks::spinner(p, icon, colors.brandGreen);
    } else {
        const bool playing = _record && _record->playState == AudioPlayState::playing;
        const QString asset = playing ? QStringLiteral("assets/svg/ic_voiceStop.svg")
                                      : QStringLiteral("assets/svg/ic_voiceStart.svg");
        p.drawPixmap(icon.toRect(), SvgAssets::pixmap(asset, QSize(kIcon, kIcon), devicePixelRatioF()));
    }
    p.setPen(colors.brandGreen);
    p.setFont(Theme::current().font(Theme::current().fonts.caption));
    p.drawText(QRect(int(icon.right()) + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               timeText());
    if (const QRect view = viewPolishRect(); !view.isEmpty()) {
        p.drawText(view, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("查看润色"));
    }
}

void BuildVoicePlayWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    // Tested before play. A tap on the text never plays, even when no openDetail was given.
    if (viewPolishRect().contains(event->position().toPoint())) {
        if (_openDetail) {
            const auto open = _openDetail;
            const ContentBean note = _note;
            // Runs after this event on copies, and not at all if the bar is deleted before.
            QTimer::singleShot(0, this, [open, note] { open(note); });
        }
        return;
    }
    if (_onPlayTap) {
        _onPlayTap(_note, _length);
    }
}

}  // namespace vorlen::voice::ui
