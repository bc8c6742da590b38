/*
 * Builds the settings page for the text size and the two keyboard shortcuts, and keeps it in step
 * with FeatLogic. Input goes one way: the slider and the check boxes only call setters of the
 * logic. The display comes back through listeners on the logic's observable values, which refresh
 * the sample sentence and the boxes. A change made elsewhere therefore shows here too, and the
 * logic must outlive the page.
 */
#include "settings/ui/feat_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ui/check_controls.h"
#include "controls/ui/title_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "settings/feat_logic.h"
#include "settings/ui/custom_slider.h"
#include "settings/ui/setting_cards.h"

namespace vorlen::settings::ui {

namespace {

using KeyType = FeatLogic::KeyType;

constexpr int kSliderBlockWidth = 360;

QLabel* caption(const QString& text, int pixelSize, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    return label;
}

}  // namespace

FeatPage::FeatPage(FeatLogic& logic, std::function<void()> back, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("featPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 10);
    column->addWidget(new controls::TitleWidget(QStringLiteral("功能设置"), std::move(back), this));

    auto* textCard = new InfoContain(QStringLiteral("文本大小"), this);
    _sample = plainLabel(QStringLiteral("笔记文字的大小将随着你调整滑块而更改。"), textCard);
    _sample->setObjectName(QStringLiteral("featSample"));
    textCard->body()->addWidget(_sample);
    auto* block = new QWidget(textCard);
    block->setFixedWidth(kSliderBlockWidth);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 8, 0, 0);
    _slider = new CustomSlider(
        logic.textScale().value(), FeatLogic::textScaleSteps(), &FeatLogic::stepLabel,
        [this](double step) { _logic.setTextScale(step); }, block);
    blockColumn->addWidget(_slider);
    // The captions keep their own sizes whatever the text scale is.
    auto* captions = new QHBoxLayout();
    captions->setContentsMargins(0, 0, 0, 0);
    captions->addWidget(caption(QStringLiteral("最小"), 12, block));
    // The gap is 360 / 7 - 24 = 27 pixels with integer division, which places the second caption
    // by the block's fixed width.
    captions->addSpacing(kSliderBlockWidth / 7 - 24);
    captions->addWidget(caption(QStringLiteral("标准"), 14, block));
    captions->addStretch(1);
    captions->addWidget(caption(QStringLiteral("最大"), 26, block));
    blockColumn->addLayout(captions);
    textCard->body()->addWidget(block);
    column->addWidget(textCard);

    auto* keyCard = new InfoContain(QStringLiteral("发送、换行快捷键"), this);
    auto* grid = new QGridLayout();
    const QString names[2] = {QStringLiteral("Enter"), QStringLiteral("Shift + Enter")};
    const QString rows[2] = {QStringLiteral("发送快捷键:"), QStringLiteral("换行快捷键:")};
    for (int row = 0; row < 2; ++row) {
        grid->addWidget(plainLabel(rows[row], keyCard), row, 0);
        for (int option = 0; option < 2; ++option) {
            // Rows and options map to one index, row * 2 + option: the line-break row with Shift +
            // Enter is 1 * 2 + 1 = 3. refreshKeys and box() rely on this order. In the grid the
            // boxes take columns 1 and 3 and their names columns 2 and 4, while column 5 takes the
            // spare width.
            const KeyType type = option == 0 ? KeyType::Enter : KeyType::EnterAndShift;
            const bool send = row == 0;
            // The click handler sets no box itself; the shown choice is taken from the logic in
            // refreshKeys.
            auto* box = new controls::CustomCheckbox(
                [this, type, send] {
                    if (send) {
                        _logic.chooseSendKey(type);
                    } else {
                        _logic.chooseLineKey(type);
                    }
                },
                keyCard);
            box->setObjectName(QStringLiteral("featKeyBox%1").arg(row * 2 + option));
            _boxes[row * 2 + option] = box;
            grid->addWidget(box, row, 1 + option * 2);
            grid->addWidget(plainLabel(names[option], keyCard), row, 2 + option * 2);
        }
    }
    grid->addWidget(plainLabel(QStringLiteral("显示/隐藏Vorlen:"), keyCard), 2, 0);
    grid->addWidget(plainLabel(QStringLiteral("ctrl+alt+O"), keyCard), 2, 1, 1, 4);
    grid->setColumnStretch(5, 1);
    keyCard->body()->addLayout(grid);
    column->addWidget(keyCard);
    column->addStretch(1);

    // The ids are kept for the destructor. Both key listeners refresh all four boxes, so a choice
    // that also changes the other key shows in both rows.
    _scaleListener = logic.textScale().addListener([this](const double& scale) { refreshSample(scale); });
    _sendListener = logic.sendKey().addListener([this](const KeyType&) { refreshKeys(); });
    _lineListener = logic.lineKey().addListener([this](const KeyType&) { refreshKeys(); });
    // The first refresh reads the current values and needs the sample and all four boxes to exist,
    // so it comes last.
    refreshSample(logic.textScale().value());
    refreshKeys();
}

// The listeners capture this page; left registered, the next change in the logic would call into a
// destroyed object.
FeatPage::~FeatPage() {
    _logic.textScale().removeListener(_scaleListener);
    _logic.sendKey().removeListener(_sendListener);
    _logic.lineKey().removeListener(_lineListener);
}

void FeatPage::refreshSample(double scale) {
    QFont f = _sample->font();
    // A scale of 1.5 gives 21 pixels. The lower bound of 1 is there because a font's pixel size
    // must be above zero. The property keeps the unrounded scale.
    f.setPixelSize(std::max(1, qRound(14 * scale)));
    _sample->setFont(f);
    _sample->setProperty("textScale", scale);
}

void FeatPage::refreshKeys() {
    const KeyType send = _logic.sendKey().value();
    const KeyType line = _logic.lineKey().value();
    _boxes[0]->setChecked(send == KeyType::Enter);
    _boxes[1]->setChecked(send == KeyType::EnterAndShift);
    _boxes[2]->setChecked(line == KeyType::Enter);
    _boxes[3]->setChecked(line == KeyType::EnterAndShift);
}

}  // namespace vorlen::settings::ui
