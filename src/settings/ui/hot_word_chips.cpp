/*
 * Shows the user's hot words as removable chips, with a field to add more and a label with their
 * count. All three work on one VoiceThesaurusLogic: clicks and typing call it, and its signals
 * bring the result back to the widgets. The chips are rebuilt whole on every change of the list,
 * while the field and the logic's input text mirror each other. The logic is held by reference and
 * must outlive the widgets.
 */
#include "settings/ui/hot_word_chips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "controls/ui/flow_layout.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "settings/voice_thesaurus_logic.h"

namespace vorlen::settings::ui {
namespace {

// A chip's word wraps onto its second line beyond this width.
constexpr int kWordWidth = 160;

}  // namespace

HotWordChips::HotWordChips(VoiceThesaurusLogic& logic, QWidget* parent) : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("hotWordChips"));
    _flow = new controls::FlowLayout(this);
    connect(&_logic, &VoiceThesaurusLogic::wordsChanged, this, &HotWordChips::rebuild);
    rebuild();
}

void HotWordChips::rebuild() {
    // A taken layout item belongs to the caller and is deleted here, but its chip is deleted
    // later: the rebuild may run inside the click of that chip's own close button, which must
    // survive until its handler returns.
    while (QLayoutItem* item = _flow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    const Theme& theme = Theme::current();
    for (const QString& word : _logic.words()) {
        auto* chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("hotWordChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#hotWordChip{background:%1;border-radius:4px;}")
                                .arg(Theme::css(theme.colors.fieldBackground)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 4, 4);
        row->setSpacing(4);
        QLabel* text = plainLabel(word, chip);
        text->setWordWrap(true);
        // A word 50 pixels wide gets a width between 51 and 160; one of 300 pixels has both limits
        // at 160 and wraps. The height limit below then cuts anything after the second line.
        text->setMaximumWidth(kWordWidth);
        // A wrapping label asks for a narrow width of its own: a word that fits one line keeps it.
        text->setMinimumWidth(std::min(kWordWidth, text->fontMetrics().horizontalAdvance(word) + 1));
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2);
        row->addWidget(text);
        auto* close = new QPushButton(chip);
        close->setIcon(
            QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(10, 10), 2.0)));
        close->setIconSize(QSize(10, 10));
        // The word in the object name is what closeOf searches for.
        close->setObjectName(QStringLiteral("hotWordClose:") + word);
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setFixedSize(18, 18);
        row->addWidget(close);
        // The word by value: the chip may outlive a change of the list until it is deleted.
        connect(close, &QPushButton::clicked, this, [this, word] { _logic.removeWord(word); });
        _flow->addWidget(chip);
    }
    updateGeometry();
}

// Chips waiting for their deferred deletion are still children and may carry the same name, so
// only a button whose chip is in the layout now counts.
QPushButton* HotWordChips::closeOf(const QString& word) const {
    for (QPushButton* b : findChildren<QPushButton*>(QStringLiteral("hotWordClose:") + word)) {
        if (!b->parentWidget()->isHidden() && _flow->indexOf(b->parentWidget()) >= 0) {
            return b;
        }
    }
    return nullptr;
}

HotWordAddField::HotWordAddField(VoiceThesaurusLogic& logic, bool compact, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 6 : 12);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("hotWordField"));
    _field->setPlaceholderText(QStringLiteral("快速添加个性化热词"));
    _field->setText(_logic.input());
    if (!compact) {
        _field->setMinimumHeight(36);
    }
    row->addWidget(_field, 1);
    _add = new QPushButton(QStringLiteral("添加"), this);
    _add->setObjectName(QStringLiteral("hotWordAdd"));
    _add->setCursor(Qt::PointingHandCursor);
    row->addWidget(_add);
    // Connected after the field was filled from the logic, so that first text is not written back.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        _logic.setInput(text);
        refreshButton();
    });
    connect(&_logic, &VoiceThesaurusLogic::inputChanged, this, [this] {
        // The comparison ends the circle of textChanged, setInput and inputChanged. It also spares
        // the user a needless setText, which would move the cursor to the end while typing.
        if (_field->text() != _logic.input()) {
            _field->setText(_logic.input());
        }
    });
    // The field is not emptied here; it follows whatever input text the logic holds afterwards.
    const auto add = [this] { _logic.addWords(_field->text()); };
    connect(_field, &QLineEdit::returnPressed, this, add);
    connect(_add, &QPushButton::clicked, this, add);
    refreshButton();
}

void HotWordAddField::refreshButton() {
    QColor green = Theme::current().colors.brandGreen;
    // Only the colour fades for an empty field; the button stays enabled, so addWords can receive
    // an empty text.
    if (_field->text().isEmpty()) {
        green.setAlphaF(0.4);
    }
    _add->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:4px;padding:6px 14px;}")
            .arg(Theme::css(green), Theme::css(Theme::current().colors.onDark)));
}

QLabel* hotWordCountLabel(VoiceThesaurusLogic& logic, QWidget* parent) {
    QLabel* label = plainLabel(parent);
    label->setObjectName(QStringLiteral("hotWordCount"));
    const auto refresh = [label, &logic] {
        label->setText(QStringLiteral("我的词库（%1）").arg(logic.wordsCount()));
    };
    // With the label as context the connection ends when the label is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(&logic, &VoiceThesaurusLogic::wordsChanged, label, refresh);
    refresh();
    return label;
}

}  // namespace vorlen::settings::ui
