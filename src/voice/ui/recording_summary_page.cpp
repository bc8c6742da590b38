#include "voice/ui/recording_summary_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/date_format_util.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/sound_record_widget.h"

namespace vorlen::voice::ui {

QString RecordingSummaryPage::curTime(const QDateTime& at) {
    const QTime t = at.time();
    return QStringLiteral("%1年%2月%3日 %4%5:%6")
        .arg(at.date().year())
        .arg(at.date().month())
        .arg(at.date().day())
        .arg(t.hour() > 11 ? QStringLiteral("下午") : QStringLiteral("上午"))
        .arg(t.hour())
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

RecordingSummaryPage::RecordingSummaryPage(GlobalAiVoiceManager& manager, SoundRecordController& controller,
                                           QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), _controller(&controller) {
    setObjectName(QStringLiteral("recordingSummaryPage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    if (parent) {
        setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 50, 40, 50);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("recordingSummaryCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(QStringLiteral("#recordingSummaryCard { background: white; border-radius: 12px; }"));
    outer->addWidget(_card);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, 12, 0, 0);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(20, 0, 16, 8);
    auto* texts = new QVBoxLayout;
    QLabel* heading = plainLabel(QStringLiteral("新录音总结"), _card);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    texts->addWidget(heading);
    QLabel* time = plainLabel(curTime(QDateTime::currentDateTime()), _card);
    time->setObjectName(QStringLiteral("recordingTitleTime"));
    time->setStyleSheet(QStringLiteral("color: #8A8F99; font-size: 12px;"));
    texts->addWidget(time);
    title->addLayout(texts);
    title->addStretch(1);
    auto* packUp = new QToolButton(_card);
    packUp->setObjectName(QStringLiteral("recordingPackUp"));
    packUp->setText(QStringLiteral("悬浮录音"));
    packUp->setToolTip(QStringLiteral("悬浮录音"));
    packUp->setAutoRaise(true);
    packUp->setCursor(Qt::PointingHandCursor);
    connect(packUp, &QToolButton::clicked, this, [this] {
        (void)UserActionManager::instance().sendAction(QStringLiteral("0031"));
        reject();
    });
    title->addWidget(packUp);
    column->addLayout(title);
    auto* divider = new QWidget(_card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E5E6E8;"));
    column->addWidget(divider);
    _list = new QListWidget(_card);
    _list->setObjectName(QStringLiteral("recordingTranscript"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWordWrap(true);
    column->addWidget(_list, 1);
    column->addWidget(new SoundRecordWidget(manager, controller, _card));
    connect(&controller, &SoundRecordController::updated, this, [this](const QString& id) {
        if (id == SoundRecordController::kListUpdateId) {
            rebuildTranscript();
        }
    });
    rebuildTranscript();
}

void RecordingSummaryPage::rebuildTranscript() {
    if (!_controller) {
        return;
    }
    const QList<RealtimeShowModel> entries = _controller->showRealtimeList();
    // Only the rows that changed are rewritten; a new sentence adds one row.
    while (_list->count() > entries.size()) {
        delete _list->takeItem(_list->count() - 1);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RealtimeShowModel& e = entries.at(i);
        const QString text = formatMS(std::chrono::duration_cast<std::chrono::microseconds>(e.startTime)) +
                             QLatin1Char('\n') + e.model.payload.result;
        if (i < _list->count()) {
            if (_list->item(int(i))->text() != text) {
                _list->item(int(i))->setText(text);
            }
        } else {
            _list->addItem(text);
        }
        _list->item(int(i))->setBackground(i + 1 == entries.size() ? QColor(0xE8, 0xF7, 0xEE)
                                                                   : QColor(Qt::white));
    }
    _list->scrollToBottom();
}

void RecordingSummaryPage::mousePressEvent(QMouseEvent* event) {
    if (!_card->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void RecordingSummaryPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::current().colors.dialogScrim);
}

}  // namespace vorlen::voice::ui
