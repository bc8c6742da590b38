// The assistant's two small choices: the floating selection (a file or notes) and the scope setting.
#include "assistant/ui/assistant_popups_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "assistant/assistant_view_rules.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popup_parts.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant::ui {

using namespace popup_parts;

// FloatingSelectionDialog

FloatingSelectionDialog::FloatingSelectionDialog(std::function<void()> onSelectFile,
                                                 std::function<void()> onSelectImage,
                                                 std::function<void()> onSelectNote, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("attachMenu"));
    setFixedWidth(kAttachMenuWidth);
    panelLook(this, Theme::current().colors.surface);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(0);
    // Closing is left to the owner: the header's callback just emits closeRequested, and nothing
    // in this constructor hides or deletes the panel.
    auto* head = headerRow(QStringLiteral("选择文件"), 14, 16, this, [this] { Q_EMIT closeRequested(); });
    head->setContentsMargins(12, 0, 12, 8);
    column->addWidget(head);
    auto* line = divider(this);
    line->setContentsMargins(8, 0, 8, 0);
    column->addWidget(line);
    // Runs parallel to `actions` below: the loop uses one index for both, so an option that is
    // added or moved here needs the same change there. The index is also what chosen() carries: 0
    // for the file, 1 for the image, 2 for the note.
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("选择文件"), QStringLiteral("assets/svg/ic_ai_file.svg")},
        {QStringLiteral("选择图片"), QStringLiteral("assets/svg/ic_ai_image.svg")},
        {QStringLiteral("选择笔记"), QStringLiteral("assets/svg/ic_ai_note_scope.svg")}};
    const QList<std::function<void()>> actions{std::move(onSelectFile), std::move(onSelectImage),
                                               std::move(onSelectNote)};
    for (int i = 0; i < options.size(); ++i) {
        auto* row = new ClickableBox(this);
        // The visible label doubles as the object name, which is what option() searches for;
        // rewording an option therefore changes the key its callers must pass.
        row->setObjectName(options.at(i).first);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(12, 12, 12, 12);
        l->setSpacing(8);
        auto* tile = plainLabel(row);
        tile->setFixedSize(24, 24);
        tile->setAlignment(Qt::AlignCenter);
        // The colour is written into the style string when the row is built, so this string does
        // not follow a later change of theme.
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                .arg(Theme::css(Theme::current().colors.fieldBackground)));
        // A 16 px icon centred in the 24 px tile leaves 4 px on each side. The device pixel ratio
        // is the one at construction.
        tile->setPixmap(SvgAssets::pixmap(options.at(i).second, QSize(16, 16), devicePixelRatioF()));
        l->addWidget(tile);
        QLabel* label = plainLabel(options.at(i).first, row);
        label->setFont(Theme::current().font(14));
        l->addWidget(label, 1);
        // A copy for the lambda to own: `actions` is local to the constructor and is gone by the
        // time a row is clicked.
        const std::function<void()> act = actions.at(i);
        // chosen() goes out before the action runs, so directly connected listeners hear of the
        // choice first. An empty action is allowed, and the click then only emits the signal.
        connect(row, &ClickableBox::clicked, this, [this, act, i] {
            Q_EMIT chosen(i);
            if (act) {
                act();
            }
        });
        column->addWidget(row);
    }
}

// Looks through all descendants by object name; a label that matches none gives nullptr.
QWidget* FloatingSelectionDialog::option(const QString& label) const {
    return findChild<QWidget*>(label);
}

// ScopeSelectionWidget

ScopeSelectionWidget::ScopeSelectionWidget(AiAssistantBottomBarLogic* logic,
                                           std::function<void(const QString&)> sendAction, QWidget* parent)
    : QWidget(parent), _logic(logic), _sendAction(std::move(sendAction)) {
    setObjectName(QStringLiteral("scopeDialog"));
    setFixedWidth(260);
    panelLook(this, Theme::current().colors.surface);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    auto* head = headerRow(QStringLiteral("选择内容范围"), 16, 16, this, [this] { Q_EMIT closeRequested(); });
    head->setContentsMargins(16, 0, 16, 12);
    column->addWidget(head);
    column->addWidget(divider(this));
    // `note` tells the two rows apart: it picks the object name, the bottom margin, the member
    // that keeps the switch and the scope that flip() changes.
    struct Option {
        QString title;
        QString subtitle;
        QString icon;
        bool note;
    };
    const QList<Option> options{{QStringLiteral("我的笔记"), QStringLiteral("基于你的所有笔记来回答"),
                                 QStringLiteral("assets/svg/ic_ai_note_scope.svg"), true},
                                {QStringLiteral("全网搜索"), QStringLiteral("在整个互联网中搜索"),
                                 QStringLiteral("assets/svg/ic_ai_network.svg"), false}};
    for (const Option& o : options) {
        auto* row = new ClickableBox(this);
        row->setObjectName(o.note ? QStringLiteral("scopeNoteRow") : QStringLiteral("scopeNetworkRow"));
        auto* l = new QHBoxLayout(row);
        // The first row has no bottom margin, so the gap between the two rows' contents is the
        // second row's 16 px top margin and not 32 px.
        l->setContentsMargins(16, 16, 16, o.note ? 0 : 16);
        l->setSpacing(12);
        auto* tile = plainLabel(row);
        tile->setFixedSize(24, 24);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                .arg(Theme::css(Theme::current().colors.fieldBackground)));
        tile->setPixmap(SvgAssets::pixmap(o.icon, QSize(20, 20), devicePixelRatioF()));
        l->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* t = plainLabel(o.title, row);
        t->setFont(Theme::current().font(14, true));
        texts->addWidget(t);
        QLabel* s = plainLabel(o.subtitle, row);
        s->setFont(Theme::current().font(12));
        s->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
        texts->addWidget(s);
        l->addLayout(texts, 1);
        const bool note = o.note;
        // Starts as off; follow() sets the real value once both switches exist. The callback drops
        // the switch's own new value, because flip() works from the state in the logic.
        auto* sw = new controls::InternalSliderSwitch(
            false, [this, note](bool) { flip(note); }, {}, row);
        l->addWidget(sw);
        (note ? _note : _network) = sw;
        // A click on the row takes the same path as the switch, so both change the setting and
        // report it alike.
        connect(row, &ClickableBox::clicked, this, [this, note] { flip(note); });
        column->addWidget(row);
        _rows << row;
    }
    // Must come after the loop: with a logic present, follow() uses both switch pointers.
    follow();
}

// Index 0 is the notes row and 1 the network row, in the order they were built; an index out of
// range gives nullptr.
QWidget* ScopeSelectionWidget::row(int index) const {
    return index >= 0 && index < _rows.size() ? _rows.at(index) : nullptr;
}

// Inverts one scope and leaves setting the other to its own row. Without a logic there is no state
// to invert, so nothing is changed or reported.
void ScopeSelectionWidget::flip(bool note) {
    if (!_logic) {
        return;
    }
    bool on = false;
    if (note) {
        on = !_logic->isScopeWholeNote();
        _logic->setScopeWholeNote(on);
    } else {
        on = !_logic->isScopeWholeNetwork();
        _logic->setScopeWholeNetwork(on);
    }
    // Reported after the setter has been called, with a code for the new state: if the notes scope
    // was off, `on` becomes true and "0008" is sent; the next flip sends "0009". The network scope
    // uses "0010" and "0011" in the same way.
    if (_sendAction) {
        _sendAction(note ? (on ? QStringLiteral("0008") : QStringLiteral("0009"))
                         : (on ? QStringLiteral("0010") : QStringLiteral("0011")));
    }
    // Reads both values back instead of showing `on`, so the switches display what the logic holds
    // even if a setter did not take the value as given.
    follow();
}

// The one place that copies state from the logic to the switches. It runs at construction and
// after each flip, so a change made to the logic elsewhere does not show until the next call.
void ScopeSelectionWidget::follow() {
    if (_logic) {
        _note->setValue(_logic->isScopeWholeNote());
        _network->setValue(_logic->isScopeWholeNetwork());
    }
}

}  // namespace vorlen::assistant::ui
