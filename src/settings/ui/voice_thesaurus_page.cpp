/*
 * Builds the two pages that show the hot word list: a settings sub-page with a centred card and an
 * add field below it, and a narrower tab for the recording page. Both hand the same kind of logic
 * object to the count label, the chips and the add field, and keep no words of their own. The
 * settings page also raises the logic's settings flag while it is built and has the logic reset on
 * its destruction; the recording tab leaves that flag alone.
 */
#include "settings/ui/voice_thesaurus_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ui/title_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "settings/ui/hot_word_chips.h"
#include "settings/voice_thesaurus_logic.h"

namespace vorlen::settings::ui {

namespace {

constexpr int kCardWidth = 640;

// The chips follow the width of the view, and with the horizontal bar off only the height scrolls.
// setWidget makes the scroll area their owner, which is why both pages create them without a
// parent.
QScrollArea* chipScroller(HotWordChips* chips, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(chips);
    return scroll;
}

QLabel* hint(QWidget* parent) {
    QLabel* label = plainLabel(QStringLiteral("通过空格可一次性添加多个热词"), parent);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    return label;
}

// A row that centres `w` at its maximum width, or at the whole row's where that is narrower (an
// aligned widget would keep the width its contents ask for, and wrap a chip of four characters).
QHBoxLayout* centred(QWidget* w) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // With 1000 parts against 1 on each side the widget gets about 99.8 % of the row until it
    // reaches its maximum width; the outer stretches then share the rest evenly.
    row->addWidget(w, 1000);
    row->addStretch(1);
    return row;
}

}  // namespace

VoiceThesaurusPage::VoiceThesaurusPage(VoiceThesaurusLogic& logic, std::function<void()> back,
                                       QWidget* parent)
    : QWidget(parent), _logic(&logic) {
    setObjectName(QStringLiteral("voiceThesaurusPage"));
    logic.setOpenInSettings(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->addWidget(new controls::TitleWidget(QStringLiteral("自定义语音词库"), std::move(back), this));
    column->addSpacing(16);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("hotWordCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card's object, so the background and the rounded corners stay off its
    // child widgets.
    card->setStyleSheet(QStringLiteral("#hotWordCard{background:%1;border-radius:8px;}")
                            .arg(Theme::css(Theme::current().colors.surface)));
    card->setMaximumWidth(kCardWidth);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QHBoxLayout();
    auto* square = new QWidget(card);
    square->setFixedSize(8, 8);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(
        QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.brandGreen)));
    heading->addWidget(square);
    heading->addWidget(hotWordCountLabel(logic, card));
    heading->addStretch(1);
    cardColumn->addLayout(heading);
    _chips = new HotWordChips(logic);
    // The stretch gives spare height to the chips and keeps the hint at the card's lower edge.
    cardColumn->addWidget(chipScroller(_chips, card), 1);
    cardColumn->addWidget(hint(card));
    column->addLayout(centred(card), 1);
    column->addSpacing(12);
    _add = new HotWordAddField(logic, false, this);
    _add->setMaximumWidth(kCardWidth);
    column->addLayout(centred(_add));
}

VoiceThesaurusPage::~VoiceThesaurusPage() {
    // The QPointer is null when the logic was destroyed before the page. Otherwise the flag raised
    // in the constructor and the typed input have to be cleared here, because both live in the
    // logic and would outlast the page.
    if (_logic) {
        _logic->onClose();
    }
}

RecordingVoiceThesaurusPage::RecordingVoiceThesaurusPage(VoiceThesaurusLogic& logic, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("recordingVoiceThesaurusPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 0);
    column->addWidget(hotWordCountLabel(logic, this));
    _chips = new HotWordChips(logic);
    column->addWidget(chipScroller(_chips, this), 1);
    _add = new HotWordAddField(logic, true, this);
    column->addWidget(_add);
    column->addWidget(hint(this));
    // The window's bottom inset: none on the desktop beyond the layout's own gap.
    column->addSpacing(8);
}

}  // namespace vorlen::settings::ui
