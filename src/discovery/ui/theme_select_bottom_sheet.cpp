/*
 * Builds a card that shows one note's themes in two groups, those it can leave and those it can
 * join, both read from a single logic object. The constructor lays out the fixed parts once, then
 * rebuild() fills the two groups and runs again each time the logic signals a change. A click on a
 * chip or row only asks the logic to act and leaves the card as it is, so what is shown follows
 * the logic's lists. Closing leaves the card as a signal, which the static opener ties to the
 * surrounding frame.
 */
#include "discovery/ui/theme_select_bottom_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ui/show_base_page.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/note_text.h"

namespace vorlen::discovery::ui {

namespace {

// Takes items out until takeAt() returns null. A stretch item has no widget, and deleting null
// does nothing, so buttons and stretches go through the same two deletes. A nested layout would
// leave its widgets behind, so this fits only flat layouts such as the chip row and the row list.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A section's title with its glyph in front.
QHBoxLayout* titleRow(const QString& glyph, QLabel* title, QWidget* parent) {
    // The row has no parent here; the layout it is added to takes it over, so a caller must add
    // it. The title takes the stretch, which keeps the glyph at its own width.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* mark = plainLabel(parent);
    mark->setObjectName(QStringLiteral("themeSheetGlyph"));
    mark->setPixmap(SvgAssets::pixmap(glyph, QSize(16, 16)));
    row->addWidget(mark);
    row->addWidget(title, 1);
    return row;
}

}  // namespace

// Missing content is read as an empty list. Trimming comes last, so a note whose opening is only
// blanks also falls back to kNoTitle instead of showing an empty line.
QString ThemeSelectBottomSheet::summaryOf(const ContentBean& note) {
    const QString text =
        note_text::getContentStr(note.content.value_or(ContentList{}), kSummaryLength).trimmed();
    return text.isEmpty() ? kNoTitle : text;
}

ThemeSelectBottomSheet::ThemeSelectBottomSheet(ContentBean note, ThemeWithNoteDialogDeps deps,
                                               QWidget* parent)
    : QWidget(parent), _logic(std::move(note), std::move(deps)) {
    // The style sheet below selects by this name; renaming one without the other loses the card's
    // background.
    setObjectName(QStringLiteral("themeSelectSheet"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    const Theme& theme = Theme::current();
    // The frame around it is see-through: the sheet paints its own card.
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the rounding off the child widgets, which a bare
    // QWidget rule would reach as well.
    setStyleSheet(QStringLiteral("QWidget#themeSelectSheet { background: %1; border-radius: 12px; }")
                      .arg(theme.colors.surface.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    QLabel* title = plainLabel(QStringLiteral("主题"), this);
    title->setFont(theme.font(theme.fonts.title, true));
    _close = new QPushButton(this);
    _close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    _close->setIconSize(QSize(14, 14));
    _close->setObjectName(QStringLiteral("themeSheetClose"));
    _close->setFlat(true);
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QPushButton::clicked, this, &ThemeSelectBottomSheet::closeRequested);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(_close);
    column->addLayout(header);

    _summary = plainLabel(summaryOf(_logic.note()), this);
    _summary->setObjectName(QStringLiteral("themeSheetSummary"));
    _summary->setWordWrap(true);
    // Room for two text lines and 2 px to spare: a line spacing of 17 gives 36. Wrapped text
    // beyond that is cut off.
    _summary->setMaximumHeight(QFontMetrics(_summary->font()).lineSpacing() * 2 + 2);
    column->addWidget(_summary);

    _outSection = new QWidget(this);
    auto* outColumn = new QVBoxLayout(_outSection);
    outColumn->setContentsMargins(0, 0, 0, 0);
    _outTitle = plainLabel(_outSection);
    auto* outHead = titleRow(QStringLiteral("assets/svg/ic_theme_move_out.svg"), _outTitle, _outSection);
    _chipRow = new QWidget(_outSection);
    auto* chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    auto* chipScroll = new QScrollArea(_outSection);
    chipScroll->setWidget(_chipRow);
    // The chip row is still empty at this point. With a resizable widget the area follows the
    // row's layout as rebuild() adds and removes chips; otherwise the row would keep its early
    // size.
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setFixedHeight(40);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outColumn->addLayout(outHead);
    outColumn->addWidget(chipScroll);
    column->addWidget(_outSection);

    _inTitle = plainLabel(this);
    column->addLayout(titleRow(QStringLiteral("assets/svg/ic_theme_move_in.svg"), _inTitle, this));
    _rowList = new QWidget(this);
    auto* rows = new QVBoxLayout(_rowList);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* rowScroll = new QScrollArea(this);
    rowScroll->setWidget(_rowList);
    rowScroll->setWidgetResizable(true);
    rowScroll->setFrameShape(QFrame::NoFrame);
    // The stretch factor hands the list the height the other parts leave over, so a long list
    // scrolls inside the card's height cap.
    column->addWidget(rowScroll, 1);
    _empty = plainLabel(kNoneToMoveIn, this);
    _empty->setObjectName(QStringLiteral("themeSheetEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.tertiaryText.name()));
    column->addWidget(_empty);

    // Connected before onInit() so that a change signalled during it is not missed. The direct
    // rebuild() afterwards fills the card even when onInit() signals nothing.
    connect(&_logic, &ThemeWithNoteDialogLogic::changed, this, &ThemeSelectBottomSheet::rebuild);
    _logic.onInit();
    rebuild();
}

QString ThemeSelectBottomSheet::moveInTitle() const {
    return _inTitle->text();
}

QString ThemeSelectBottomSheet::moveOutTitle() const {
    return _outTitle->text();
}

// Draws both groups afresh from the logic's current lists; no button is reused, so state kept on a
// button is lost at the next change.
void ThemeSelectBottomSheet::rebuild() {
    const Theme& theme = Theme::current();
    const QList<ThemeCover> out = _logic.removeList();
    const QList<ThemeCover> in = _logic.list();
    // The pointer lists are emptied before the buttons they point to are deleted, so
    // moveOutChips() and moveInRows() hold no stale entries.
    _chips.clear();
    _rows.clear();
    clearLayout(_chipRow->layout());
    clearLayout(_rowList->layout());
    // With no theme to leave, the whole section goes, title included. The move-in title stays in
    // the same case and counts 0.
    _outSection->setVisible(!out.isEmpty());
    _outTitle->setText(QStringLiteral("移出主题    共%1个主题").arg(out.size()));
    for (const ThemeCover& t : out) {
        auto* chip = new QPushButton(t.themeName.value_or(QString()), _chipRow);
        chip->setObjectName(QStringLiteral("moveOutChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 6px; "
                           "padding: 4px 10px; } QPushButton:hover { background: %2; }")
                .arg(theme.colors.warningOrange.name(), theme.colors.fieldBackground.name()));
        // The theme is captured by value because the list it comes from is local to this call and
        // gone by the time of a click.
        connect(chip, &QPushButton::clicked, this, [this, t] { (void)_logic.blockRemoveWithTheme(t); });
        _chipRow->layout()->addWidget(chip);
        _chips.append(chip);
    }
    // QLayout itself has no addStretch(), hence the cast to the type the constructor installed.
    // The stretch packs the chips to the left and must be added on each run, since clearLayout()
    // removes it with the chips.
    static_cast<QHBoxLayout*>(_chipRow->layout())->addStretch(1);
    _inTitle->setText(QStringLiteral("移入主题    共%1个主题").arg(in.size()));
    for (const ThemeCover& t : in) {
        auto* row = new QPushButton(
            QStringLiteral("%1    %2条").arg(t.themeName.value_or(QString())).arg(t.noteCount), _rowList);
        row->setObjectName(QStringLiteral("moveInRow"));
        row->setIcon(QIcon(
            SvgAssets::pixmap(QStringLiteral("assets/svg/ic_theme_default_symbol.svg"), QSize(16, 16))));
        row->setCursor(Qt::PointingHandCursor);
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; } "
                                          "QPushButton:hover { background: %1; }")
                               .arg(theme.colors.fieldBackground.name()));
        connect(row, &QPushButton::clicked, this, [this, t] { (void)_logic.blockWithTheme(t); });
        _rowList->layout()->addWidget(row);
        _rows.append(row);
    }
    // The trailing stretch keeps a few rows at the top instead of spreading them over the height.
    static_cast<QVBoxLayout*>(_rowList->layout())->addStretch(1);
    _empty->setVisible(in.isEmpty());
}

// Returns null without a window. Otherwise open() does not wait for the user, so the caller gets
// the sheet while the dialog is still up.
ThemeSelectBottomSheet* ThemeSelectBottomSheet::showThemeWithBlockDialog(QWidget* window,
                                                                         const ContentBean& note,
                                                                         ThemeWithNoteDialogDeps deps) {
    if (!window) {
        return nullptr;
    }
    auto* sheet = new ThemeSelectBottomSheet(note, std::move(deps));
    auto* frame = new controls::ShowBasePage(window, sheet, true, true);
    // Rejecting the frame also counts as closing it, so the close button ends in the frame
    // deleting itself.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &ThemeSelectBottomSheet::closeRequested, frame, &QDialog::reject);
    frame->open();
    return sheet;
}

}  // namespace vorlen::discovery::ui
