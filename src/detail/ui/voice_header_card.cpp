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
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

const double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

QPushButton* flat(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

VoiceHeaderCard::VoiceHeaderCard(NoteDetailLogic* logic, QWidget* parent) : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("voiceHeaderCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    _play = flat(QStringLiteral("▶"), QStringLiteral("headerPlay"), this);
    _play->setFixedSize(48, 48);
    connect(_play, &QPushButton::clicked, this, [this] {
        if (_logic) {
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
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_logic) {
            return;
        }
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
    QPushButton* back = flat(QStringLiteral("↺15"), QStringLiteral("seekBack"), _player);
    connect(back, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->seekRelativeSeconds(-15);
        }
    });
    QPushButton* forward = flat(QStringLiteral("15↻"), QStringLiteral("seekForward"), _player);
    connect(forward, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->seekRelativeSeconds(15);
        }
    });
    line->addWidget(back);
    line->addWidget(forward);
    _speedLabel = plainLabel(_player);
    _speedLabel->setObjectName(QStringLiteral("speedLabel"));
    _speedLabel->setToolTip(QStringLiteral("播放倍速"));
    _speedLabel->setCursor(Qt::PointingHandCursor);
    controls::PopupMenuStyle style;
    style.offset = QPointF(0, 40);
    style.cornerRadius = 12;
    style.minWidth = 80;
    style.maxWidth = 120;
    QPointer<NoteDetailLogic> guard = _logic;
    _speed = new controls::ExpandDropdownButton(
        _speedLabel,
        [guard]() -> QList<QWidget*> {
            QList<QWidget*> entries;
            for (const double speed : kSpeeds) {
                QLabel* text = plainLabel(transcript_text::formatSpeed(speed));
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
    sync();
}

void VoiceHeaderCard::sync() {
    if (!_logic) {
        return;
    }
    const bool playing = _logic->isPlaying();
    _play->setText(playing ? QStringLiteral("⏸") : QStringLiteral("▶"));
    const SummaryType type = _logic->summaryType();
    const bool audio = type == SummaryType::audio || type == SummaryType::audioLink;
    const bool showPlayer = audio && (playing || _logic->isAudioPaused());
    _player->setVisible(showPlayer);
    _title->setVisible(!showPlayer);
    const auto& note = _logic->contentBean();
    const QString mediaName = note && note->attachment && !note->attachment->isEmpty()
                                  ? note->attachment->first().name.value_or(QString())
                                  : QString();
    _title->setText(type == SummaryType::audioLink ? mediaName : _logic->pageTitle());
    const qint64 duration = _logic->audioDuration();
    const qint64 position = _logic->isDownloading() ? 0 : _logic->currentPlaySeconds();
    const double value =
        _logic->isDownloading() || duration < 1
            ? 0.0
            : std::clamp(static_cast<double>(position) / static_cast<double>(duration), 0.0, 1.0);
    {
        const QSignalBlocker block(_slider);
        if (!_slider->isSliderDown()) {
            _slider->setValue(static_cast<int>(std::lround(value * kSliderSteps)));
        }
    }
    _time->setText(transcript_text::formatPlayTime(position) + u'/' +
                   transcript_text::formatPlayTime(duration));
    _speedLabel->setText(QStringLiteral("⏩ ") + transcript_text::formatSpeed(_logic->playbackSpeed()));
}

}  // namespace vorlen::detail::ui
