/*
 * Builds the header card of a voice note and keeps it in step with the note's playback. User
 * actions go from the widgets to the logic, and the logic's play state, speed and note signals
 * come back through sync, which rereads everything and sets all the widgets. The slider works in
 * both directions, so sync has to silence it while setting it. The title and the player row share
 * the same place, with one of them shown at a time.
 */
#include "detail/ui/voice_header_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

#include "controls/ui/expand_dropdown_button.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/play_marks.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

// The menu's entries, in order. Multiples of a quarter are exact in a double, so the menu can find
// the current speed with a plain ==.
const double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

QPushButton* flat(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

/// A flat button showing the grey 18 picture `asset` on its whole padded area.
QPushButton* jumpButton(const QString& asset, const QString& name, const QString& tip, QWidget* parent) {
    QPushButton* b = flat(QString(), name, parent);
    b->setIcon(QIcon(SvgAssets::pixmap(asset, QSize(18, 18), 2.0)));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(30, 30);
    b->setToolTip(plainToolTip(tip));
    b->setAccessibleName(tip);
    return b;
}

}  // namespace

// `logic` may be null or be destroyed before the card: the QPointer then reads as null, the
// handlers do nothing and sync returns early. The child widgets belong to the card through their
// parents.
VoiceHeaderCard::VoiceHeaderCard(NoteDetailLogic* logic, QWidget* parent) : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("voiceHeaderCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    _play = flat(QString(), QStringLiteral("headerPlay"), this);
    _play->setFixedSize(48, 48);
    _play->setIconSize(QSize(48, 48));
    _play->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0;background:transparent;}"));
    connect(_play, &QPushButton::clicked, this, [this] {
        if (_logic) {
            // Toggling is a coroutine, started here with the card as context. Its callback is
            // empty because the button's face is set in sync, not on completion.
            QCoro::connect(_logic->togglePlayPause(), this, [] {});
        }
    });
    row->addWidget(_play);
    _title = plainLabel(this);
    _title->setObjectName(QStringLiteral("headerTitle"));
    _title->setFont(Theme::current().font(18, true));
    _title->setWordWrap(true);
    row->addWidget(_title, 1);

    _player = new QWidget(this);
    _player->setObjectName(QStringLiteral("audioPlayerRow"));
    auto* column = new QVBoxLayout(_player);
    column->setContentsMargins(0, 0, 0, 0);
    _slider = new QSlider(Qt::Horizontal, _player);
    _slider->setObjectName(QStringLiteral("playSlider"));
    _slider->setRange(0, kSliderSteps);
    // valueChanged also fires for keys, the wheel and clicks on the groove, not just for dragging,
    // so each of them seeks. By default it fires during a drag too, so the position follows the
    // thumb before it is released.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_logic) {
            return;
        }
        // Step 250 of 1000 is a fraction of 0.25, which in a recording of 200 seconds sets the
        // position to 50.
        const double fraction = static_cast<double>(value) / kSliderSteps;
        _logic->setCurrentPlaySeconds(std::llround(static_cast<double>(_logic->audioDuration()) * fraction));
        _logic->seekToProgress(fraction);
    });
    column->addWidget(_slider);
    auto* line = new QHBoxLayout();
    _time = plainLabel(_player);
    _time->setObjectName(QStringLiteral("playTime"));
    line->addWidget(_time);
    line->addStretch(1);
    QPushButton* back = jumpButton(QStringLiteral("assets/images/ic_forward_back.png"),
                                   QStringLiteral("seekBack"), QStringLiteral("后退15秒"), _player);
    connect(back, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->seekRelativeSeconds(-15);
        }
    });
    QPushButton* forward = jumpButton(QStringLiteral("assets/images/ic_forward.png"),
                                      QStringLiteral("seekForward"), QStringLiteral("前进15秒"), _player);
    connect(forward, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->seekRelativeSeconds(15);
        }
    });
    line->addWidget(back);
    line->addWidget(forward);
    // The speed control: its grey 18 picture, 3 apart, then the speed in grey 12.
    auto* speedFace = new QWidget(_player);
    speedFace->setObjectName(QStringLiteral("speedFace"));
    speedFace->setToolTip(QStringLiteral("播放倍速"));
    speedFace->setCursor(Qt::PointingHandCursor);
    auto* speedRow = new QHBoxLayout(speedFace);
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->setSpacing(3);
    QLabel* speedIcon = plainLabel(speedFace);
    speedIcon->setObjectName(QStringLiteral("speedIcon"));
    speedIcon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/images/ic_speed.png"), QSize(18, 18), 2.0));
    speedIcon->setFixedSize(18, 18);
    speedIcon->setScaledContents(true);
    _speedLabel = plainLabel(speedFace);
    _speedLabel->setObjectName(QStringLiteral("speedLabel"));
    _speedLabel->setFont(Theme::current().font(12));
    _speedLabel->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::current().colors.secondaryText.name()));
    // The labels let the mouse through to speedFace, so that they don't swallow clicks meant for
    // the control beneath them.
    for (QLabel* l : {speedIcon, _speedLabel}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        speedRow->addWidget(l);
    }
    controls::PopupMenuStyle style;
    style.offset = QPointF(0, 40);
    style.cornerRadius = 12;
    style.minWidth = 80;
    style.maxWidth = 120;
    // The menu callback holds its own QPointer instead of `this`. If the logic is gone when it
    // runs, the speeds are still listed, with none marked as current.
    QPointer<NoteDetailLogic> guard = _logic;
    _speed = new controls::ExpandDropdownButton(
        speedFace,
        [guard]() -> QList<QWidget*> {
            QList<QWidget*> entries;
            for (const double speed : kSpeeds) {
                QLabel* text = plainLabel(transcript_text::formatSpeed(speed));
                // Looked up while the entries are being built, so every call marks the speed in
                // force at that moment.
                const bool current = guard && guard->playbackSpeed() == speed;
                text->setFont(Theme::current().font(14, current));
                if (current) {
                    text->setStyleSheet(
                        QStringLiteral("color:%1;").arg(Theme::current().colors.brandGreen.name()));
                }
                entries.append(new controls::ExpandPopupMenuItem(text, QVariant(speed), {}, true, 36));
            }
            return entries;
        },
        style, _player);
    _speed->setObjectName(QStringLiteral("speedButton"));
    connect(_speed, &controls::ExpandDropdownButton::selected, this, [this](const QVariant& value) {
        if (_logic) {
            _logic->setPlaybackSpeed(value.toDouble());
        }
    });
    line->addWidget(_speed);
    column->addLayout(line);
    row->addWidget(_player, 1);
    if (_logic) {
        connect(_logic, &NoteDetailLogic::playStateChanged, this, &VoiceHeaderCard::sync);
        connect(_logic, &NoteDetailLogic::playbackSpeedChanged, this, &VoiceHeaderCard::sync);
        connect(_logic, &NoteDetailLogic::noteChanged, this, &VoiceHeaderCard::sync);
    }
    // Sets the first state, since the signals connected above report later changes only.
    sync();
}

void VoiceHeaderCard::sync() {
    if (!_logic) {
        return;
    }
    const bool playing = _logic->isPlaying();
    const SummaryType type = _logic->summaryType();
    _play->setIcon(QIcon(playButtonFace(playing, type == SummaryType::audioLink, devicePixelRatioF())));
    _play->setAccessibleName(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    const bool audio = type == SummaryType::audio || type == SummaryType::audioLink;
    // The player row needs an audio type and playback that is running or paused. In all other
    // cases the title takes its place.
    const bool showPlayer = audio && (playing || _logic->isAudioPaused());
    _player->setVisible(showPlayer);
    _title->setVisible(!showPlayer);
    const auto& note = _logic->contentBean();
    // Used as the title for audioLink notes alone. A missing note, attachment list or name leaves
    // it empty.
    const QString mediaName = note && note->attachment && !note->attachment->isEmpty()
                                  ? note->attachment->first().name.value_or(QString())
                                  : QString();
    _title->setText(type == SummaryType::audioLink ? mediaName : _logic->pageTitle());
    const qint64 duration = _logic->audioDuration();
    const qint64 position = _logic->isDownloading() ? 0 : _logic->currentPlaySeconds();
    // A duration below 1 would mean dividing by zero or by a meaningless length, so the slider
    // stays at the start. Otherwise 50 of 200 seconds gives 0.25, and a position past the end,
    // such as 205 of 200, is held at 1.0.
    const double value =
        _logic->isDownloading() || duration < 1
            ? 0.0
            : std::clamp(static_cast<double>(position) / static_cast<double>(duration), 0.0, 1.0);
    {
        // Unblocked, setValue would run the valueChanged handler and turn a display update into a
        // seek to a rounded position. In a recording of 3600 seconds, position 100 becomes step
        // 28, which maps back to 101.
        const QSignalBlocker block(_slider);
        // While the user holds the thumb, updates from playback must not pull it away.
        if (!_slider->isSliderDown()) {
            _slider->setValue(static_cast<int>(std::lround(value * kSliderSteps)));
        }
    }
    _time->setText(transcript_text::formatPlayTime(position) + u'/' +
                   transcript_text::formatPlayTime(duration));
    _speedLabel->setText(transcript_text::formatSpeed(_logic->playbackSpeed()));
}

}  // namespace vorlen::detail::ui
