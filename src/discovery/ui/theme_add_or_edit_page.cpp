/*
 * Builds the editor for adding or changing a theme and slides it in over the right half of the
 * window. The form's widgets pass edits to _logic, whose signals bring changes of tags, symbol,
 * cover and tag text back to the show methods. The page doesn't close itself: back, save and
 * delete work through _done, and the callback that showThemeDialog() installs there slides the
 * panel out and then tells the caller. One event filter on all children handles the symbol row's
 * click, the tag input's focus and the chip area's width. Symbol sheet and tag pop-up live on the
 * window, so the destructor deals with them explicitly.
 */
#include "discovery/ui/theme_add_or_edit_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/flow_layout.h"
#include "discovery/book_helpers.h"
#include "discovery/ui/cover_images.h"
#include "discovery/ui/select_symbol_sheet.h"
#include "editor/tag_heaper.h"
#include "editor/ui/editor_popups.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

namespace {

constexpr int kChipAreaMax = 100;

/// The dimmed window and the editor's panel at its right half; it follows the window's size.
class ThemeEditorPanel final : public QWidget {
public:
    explicit ThemeEditorPanel(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("themeEditorPanel"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#themeEditorPanel { background: %1; }")
                          .arg(Theme::current().colors.dialogScrim.name(QColor::HexArgb)));
        // The panel is a child widget, not a window of its own, so it learns of the window's new
        // size only through this filter.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

    void setPage(QWidget* page) {
        _page = page;
        // Parks the page just beyond the right edge, where the first slide begins.
        place(false);
    }

    /// Slides the page in (or out, then goes).
    void slide(bool in) {
        if (!_page) {
            return;
        }
        // The page takes half the window. At a width of 1200 it moves in from x = 1200 to 600, and
        // out from 600 to 1200.
        const int w = width() / 2;
        auto* move = new QPropertyAnimation(_page, "pos", this);
        move->setDuration(ThemeAddOrEditPage::kSlideMs);
        move->setEasingCurve(QEasingCurve::OutCubic);
        move->setStartValue(QPoint(in ? width() : width() - w, 0));
        move->setEndValue(QPoint(in ? width() - w : width(), 0));
        if (!in) {
            // Deletes the overlay, and with it the page as its child, once the page has left the
            // window. Until then both stay alive.
            connect(move, &QAbstractAnimation::finished, this, &QObject::deleteLater);
            // From here on the window's resizes are ignored. Stopping an animation early does not
            // emit finished, so a resize during the closing slide would otherwise keep the panel
            // from being deleted.
            _closing = true;
        }
        // A guarded pointer, because the animation deletes itself when it stops.
        _move = move;
        move->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize && !_closing) {
            // A slide still running would end where the old size put the page.
            if (_move) {
                _move->stop();
            }
            setGeometry(parentWidget()->rect());
            place(true);
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void place(bool keepShown) {
        if (!_page) {
            return;
        }
        const int w = width() / 2;
        // Either in the right half or just outside it. The left edge is the width minus w, so with
        // an odd width of 1201 the page is 600 wide, starts at 601 and still ends at the edge.
        _page->setGeometry(keepShown ? width() - w : width(), 0, w, height());
    }

    QPointer<QWidget> _page;
    QPointer<QPropertyAnimation> _move;
    bool _closing = false;
};

/// A chosen tag: "#" and its name, then the small grey close picture at its right end.
class TagChip final : public QPushButton {
public:
    static constexpr int kPadding = 8;
    static constexpr int kClose = 12;
    static constexpr int kGap = 4;

    TagChip(const QString& name, QWidget* parent) : QPushButton(QStringLiteral("#") + name, parent) {
        _close = plainLabel(this);
        // The picture takes no clicks of its own: a click on it counts as one on the chip, which
        // removes the tag wherever it is hit.
        _close->setAttribute(Qt::WA_TransparentForMouseEvents);
        _close->setFixedSize(kClose, kClose);
        // In the grey of a quiet mark: the set's own close picture is red.
        _close->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_close.svg"), QSize(kClose, kClose),
                                            devicePixelRatioF(), Theme::current().colors.iconGrey));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // Keeps the picture at the right end and vertically centred. A chip of 80 by 24 puts it at
        // x = 60, y = 6.
        _close->move(width() - kPadding - kClose, (height() - kClose) / 2);
    }

private:
    QLabel* _close = nullptr;
};

QLabel* rowLabel(const QString& text, QWidget* parent) {
    const Theme& theme = Theme::current();
    QLabel* label = plainLabel(text, parent);
    label->setFont(theme.font(theme.fonts.body));
    return label;
}

}  // namespace

// Creates the overlay and the page and starts the slide. The returned overlay belongs to the
// window and deletes itself after sliding out, so it is not the caller's to delete. Without a
// window nothing is made and onResult never runs.
QWidget* ThemeAddOrEditPage::showThemeDialog(QWidget* window, ThemeEditorDeps deps, CoverImages* images,
                                             Done onResult, std::optional<ThemeCover> themeCover) {
    if (!window) {
        return nullptr;
    }
    auto* panel = new ThemeEditorPanel(window);
    // The page needs the callback before the overlay knows the page, and the callback may be
    // copied and run later, so it holds the overlay through a guarded pointer.
    QPointer<ThemeEditorPanel> guard(panel);
    auto* page = new ThemeAddOrEditPage(
        std::move(themeCover), std::move(deps), images,
        [guard, onResult = std::move(onResult)](const std::optional<ThemeCover>& result) {
            // Sliding out only starts here. onResult runs right after it, while the page still
            // exists.
            if (guard) {
                guard->slide(false);
            }
            if (onResult) {
                onResult(result);
            }
        },
        panel);
    // Must come before slide(), which returns at once when it has no page.
    panel->setPage(page);
    panel->show();
    panel->raise();
    panel->slide(true);
    return panel;
}

ThemeAddOrEditPage::ThemeAddOrEditPage(std::optional<ThemeCover> themeCover, ThemeEditorDeps deps,
                                       CoverImages* images, Done done, QWidget* parent)
    : QWidget(parent), _images(images), _done(std::move(done)) {
    setObjectName(QStringLiteral("themeAddOrEditPage"));
    setAttribute(Qt::WA_StyledBackground);
    const Theme& theme = Theme::current();
    setStyleSheet(QStringLiteral("QWidget#themeAddOrEditPage { background: %1; }")
                      .arg(theme.colors.fieldBackground.name()));
    QPointer<ThemeAddOrEditPage> self(this);
    // These three callbacks replace whatever the caller put into deps, because the pop-up is
    // reached through this page. They must be set before deps is moved into the logic.
    deps.showTagPopup = [self](const QStringList& tags, std::function<void(const QString&)> onSelected) {
        if (self) {
            self->showTagPopup(tags, std::move(onSelected));
        }
    };
    deps.closeTagPopup = [self] {
        if (self && self->_tagPopup) {
            self->_tagPopup->state()->close();
        }
    };
    // A page or pop-up that is gone counts as not shown.
    deps.tagPopupShown = [self] { return self && self->_tagPopup && self->_tagPopup->state()->isShown(); };
    _logic = new ThemeAddOrEditLogic(std::move(themeCover), std::move(deps), this);
    // Runs before the rows are built, since they read theme(), name() and remark() from the logic.
    // Its signals are not connected yet, so the show calls at the constructor's end draw the state
    // it leaves.
    _logic->onInit();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("themeEditorBack"));
    _back->setFlat(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFont(theme.font(theme.fonts.title, true));
    _back->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 16px; }"));
    column->addWidget(_back);

    _form = new QScrollArea(this);
    _form->setFrameShape(QFrame::NoFrame);
    _form->setWidgetResizable(true);
    _form->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* card = new QWidget(_form);
    card->setObjectName(QStringLiteral("themeEditorCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QWidget#themeEditorCard { background: %1; border-radius: 8px; }")
                            .arg(theme.colors.surface.name()));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setSpacing(16);
    rows->addWidget(coverRow());
    rows->addWidget(nameRow());
    rows->addWidget(symbolRowWidget());
    rows->addWidget(tagsRow());
    rows->addWidget(remarkRow());
    rows->addStretch(1);
    auto* padding = new QWidget(_form);
    auto* padded = new QVBoxLayout(padding);
    padded->setContentsMargins(16, 0, 16, 16);
    padded->addWidget(card);
    _form->setWidget(padding);
    column->addWidget(_form, 1);

    auto* bar = new QWidget(this);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->setSpacing(12);
    // Only an existing theme can be deleted. When adding one, _delete is never created here and
    // the save button fills the bar alone.
    if (_logic->isEdit()) {
        _delete = new QPushButton(QStringLiteral("删除主题"), bar);
        _delete->setObjectName(QStringLiteral("deleteTheme"));
        _delete->setCursor(Qt::PointingHandCursor);
        _delete->setFixedHeight(40);
        _delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                              "border-radius: 8px; }")
                                   .arg(theme.colors.dangerRed.name(), theme.colors.surface.name()));
        connect(_delete, &QPushButton::clicked, this, &ThemeAddOrEditPage::askDelete);
        buttons->addWidget(_delete, 1);
    }
    _save = new QPushButton(QStringLiteral("保存"), bar);
    _save->setObjectName(QStringLiteral("saveTheme"));
    _save->setCursor(Qt::PointingHandCursor);
    _save->setFixedHeight(40);
    _save->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px; }")
            .arg(theme.colors.onDark.name(), theme.colors.brandGreen.name()));
    buttons->addWidget(_save, 1);
    column->addWidget(bar);

    const QString title = _logic->title();
    _back->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_arrowLeft.svg"), QSize(16, 16), 2.0)));
    _back->setIconSize(QSize(16, 16));
    // Cut with an ellipsis beyond 600 pixels; the tooltip carries the full title.
    _back->setText(fontMetrics().elidedText(title, Qt::ElideRight, 600));
    _back->setToolTip(plainToolTip(title));
    // Going back reports std::nullopt, which tells the receiver that there is no theme to take
    // over.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (_done) {
            _done(std::nullopt);
        }
    });
    // Saving hands _done to the logic and drops the returned value, so the click handler itself
    // neither waits nor closes the page.
    connect(_save, &QPushButton::clicked, this, [this] {
        if (_logic) {
            (void)_logic->onSave(_done);
        }
    });
    // While the form scrolls the tag input gives up the focus and the suggestions go.
    connect(_form->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        _tagInput->clearFocus();
        if (_logic) {
            _logic->hideTagSuggestions();
        }
    });
    connect(_logic, &ThemeAddOrEditLogic::tagsChanged, this, &ThemeAddOrEditPage::showTags);
    connect(_logic, &ThemeAddOrEditLogic::symbolChanged, this, &ThemeAddOrEditPage::showSymbol);
    connect(_logic, &ThemeAddOrEditLogic::themeChanged, this, &ThemeAddOrEditPage::showCover);
    // Setting the text from code does not emit textEdited, so the logic's own change does not come
    // back to it as typing through inputChanged().
    connect(_logic, &ThemeAddOrEditLogic::tagTextRequested, this, [this](const QString& text, bool focus) {
        _tagInput->setText(text);
        if (focus) {
            QPointer<QLineEdit> input(_tagInput);
            // The focus is set once the event being handled is over, and only if the input still
            // exists by then.
            QTimer::singleShot(0, this, [input] {
                if (input) {
                    input->setFocus();
                }
            });
        }
    });
    // Cover and symbol are drawn again when images change, because a picture missing at first may
    // be there now.
    if (_images) {
        connect(_images, &CoverImages::changed, this, [this] {
            showCover();
            showSymbol();
        });
    }
    // Every pointer release in the editor: the suggestions go unless the tag input has focus.
    for (QWidget* child : findChildren<QWidget*>()) {
        // Runs after all rows exist, since findChildren() sees only what is already built. Chips
        // are made later, so showTags() installs the filter on each of them itself.
        child->installEventFilter(this);
    }
    showCover();
    showSymbol();
    showTags();
}

// The order matters: the logic is told to close while its tag pop-up callbacks can still reach a
// living page and pop-up. Dismissing the sheet keeps it from reporting a symbol to a closing
// editor.
ThemeAddOrEditPage::~ThemeAddOrEditPage() {
    if (_picker) {
        _picker->dismiss();
    }
    if (_logic) {
        _logic->onClose();
    }
    // A pop-up found on the window is shared and stays; only one made by tagPopup() is deleted.
    if (_ownTagPopup) {
        delete _tagPopup.data();
    }
}

QWidget* ThemeAddOrEditPage::coverRow() {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(rowLabel(QStringLiteral("封面"), row));
    line->addStretch(1);
    _cover = new QToolButton(row);
    _cover->setObjectName(QStringLiteral("themeCoverTile"));
    _cover->setFixedSize(72, 96);
    _cover->setCursor(Qt::PointingHandCursor);
    _cover->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(_cover, &QToolButton::clicked, this, [this] {
        // Takes the focus away from the text inputs before the cover selection starts.
        setFocus();
        if (_logic) {
            (void)_logic->selectCover();
        }
    });
    line->addWidget(_cover);
    return row;
}

QWidget* ThemeAddOrEditPage::nameRow() {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(rowLabel(QStringLiteral("主题名称"), row));
    QLabel* required = rowLabel(QStringLiteral(" *"), row);
    required->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::current().colors.dangerRed.name()));
    line->addWidget(required);
    _name = new QLineEdit(row);
    _name->setObjectName(QStringLiteral("themeNameInput"));
    _name->setFrame(false);
    _name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The theme's present name serves as the placeholder, so clearing the field shows it in place
    // of the general prompt.
    const QString current = _logic->theme().themeName.value_or(QString());
    _name->setPlaceholderText(current.isEmpty() ? QStringLiteral("请输入主题名称") : current);
    // Filled before textChanged is connected, so the initial text is not sent back as an edit.
    _name->setText(_logic->name());
    connect(_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_logic) {
            _logic->setName(text);
        }
    });
    line->addWidget(_name, 1);
    return row;
}

QWidget* ThemeAddOrEditPage::symbolRowWidget() {
    // A plain widget has no clicked signal, so eventFilter() opens the picker when the pointer is
    // released on the row. Its children let mouse events through, which makes the row itself the
    // watched object. It is also the anchor the symbol sheet is placed beside.
    _symbolRow = new QWidget(this);
    _symbolRow->setObjectName(QStringLiteral("themeSymbolRow"));
    _symbolRow->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(_symbolRow);
    line->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(rowLabel(QStringLiteral("主题符号"), _symbolRow));
    QLabel* note = plainLabel(QStringLiteral("将在笔记卡片展示此符号"), _symbolRow);
    const Theme& theme = Theme::current();
    note->setFont(theme.font(theme.fonts.caption));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.tertiaryText.name()));
    labels->addWidget(note);
    line->addLayout(labels);
    line->addStretch(1);
    _symbolBox = plainLabel(_symbolRow);
    _symbolBox->setObjectName(QStringLiteral("themeSymbolBox"));
    _symbolBox->setFixedSize(36, 36);
    _symbolBox->setAlignment(Qt::AlignCenter);
    _symbolBox->setStyleSheet(
        QStringLiteral("QLabel#themeSymbolBox { border: 1px solid %1; border-radius: 6px; }")
            .arg(theme.colors.divider.name()));
    line->addWidget(_symbolBox);
    // The whole row takes the click.
    for (QWidget* child : _symbolRow->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return _symbolRow;
}

QWidget* ThemeAddOrEditPage::tagsRow() {
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->addWidget(rowLabel(QStringLiteral("主题标签"), row));
    QLabel* hint = plainLabel(QStringLiteral("包含主题标签的笔记，将自动关联在此主题中"), row);
    const Theme& theme = Theme::current();
    hint->setFont(theme.font(theme.fonts.caption));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.tertiaryText.name()));
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setWordWrap(true);
    // Room for two wrapped lines of the caption font at most.
    hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2);
    line->addWidget(hint, 1);
    column->addLayout(line);
    _tagInput = new QLineEdit(row);
    _tagInput->setObjectName(QStringLiteral("themeTagInput"));
    _tagInput->setMaxLength(kTagMaxLength);
    _tagInput->setPlaceholderText(QStringLiteral("输入标签，按回车添加"));
    _tagInput->setStyleSheet(
        QStringLiteral("QLineEdit#themeTagInput { border: 1px solid %1; border-radius: 6px; "
                       "padding: 6px 8px; }")
            .arg(theme.colors.divider.name()));
    // Reacts to typing only, not to setText(), which the tagTextRequested handler uses.
    connect(_tagInput, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_logic) {
            _logic->inputChanged(text);
        }
    });
    // Return only passes the text on. The field is not cleared here; the logic changes it through
    // tagTextRequested.
    connect(_tagInput, &QLineEdit::returnPressed, this, [this] {
        if (_logic) {
            _logic->addTag(_tagInput->text());
        }
    });
    column->addWidget(_tagInput);
    _chipScroll = new QScrollArea(row);
    _chipScroll->setObjectName(QStringLiteral("themeTagChips"));
    _chipScroll->setFrameShape(QFrame::NoFrame);
    _chipScroll->setWidgetResizable(true);
    _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipArea = new QWidget(_chipScroll);
    // The layout belongs to the chip area and is reached through layout() again when chips are
    // added or measured.
    new controls::FlowLayout(_chipArea, 8);
    _chipScroll->setWidget(_chipArea);
    column->addWidget(_chipScroll);
    return row;
}

QWidget* ThemeAddOrEditPage::remarkRow() {
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rowLabel(QStringLiteral("备注"), row));
    _remark = new QPlainTextEdit(row);
    _remark->setObjectName(QStringLiteral("themeRemarkInput"));
    _remark->setFrameShape(QFrame::NoFrame);
    _remark->setPlaceholderText(ThemeAddOrEditLogic::kRemarkHint);
    // Set before the connection for the same reason as the name: loading the remark is not an
    // edit.
    _remark->setPlainText(_logic->remark());
    // Three text lines plus 12: a line spacing of 16 gives 60. Longer remarks scroll inside the
    // field.
    _remark->setFixedHeight(_remark->fontMetrics().lineSpacing() * 3 + 12);
    connect(_remark, &QPlainTextEdit::textChanged, this, [this] {
        if (_logic) {
            _logic->setRemark(_remark->toPlainText());
        }
    });
    column->addWidget(_remark);
    return row;
}

// Shows the theme's image if one is available now, else the upload placeholder. The constructor,
// themeChanged and the image signal all lead here, so text, icon, size and style are set in both
// cases and nothing of the other look remains.
void ThemeAddOrEditPage::showCover() {
    if (!_logic) {
        return;
    }
    const Theme& theme = Theme::current();
    std::optional<QImage> image;
    if (_images) {
        image = _images->image(themeCoverChain(_logic->theme()));
    }
    if (image) {
        _cover->setText(QString());
        _cover->setIcon(QIcon(QPixmap::fromImage(*image)));
        // The icon size is the tile's, so the image may use the whole 72 by 96.
        _cover->setIconSize(_cover->size());
        _cover->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; }"));
        return;
    }
    // The upload placeholder, green under the pointer.
    _cover->setText(QStringLiteral("上传封面"));
    _cover->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/book/ic_add_book.svg"), QSize(18, 18))));
    _cover->setIconSize(QSize(18, 18));
    _cover->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 6px; }"
                       "QToolButton:hover { color: %2; border-color: %2; background: %3; }")
            .arg(theme.colors.tertiaryText.name(), theme.colors.brandGreen.name(),
                 theme.colors.appColorAlpha10.name(QColor::HexArgb)));
}

// The default picture stands in when there is no symbol, no image source, or no image for the
// symbol yet; in the last case a later change of the images calls this again.
void ThemeAddOrEditPage::showSymbol() {
    if (!_logic) {
        return;
    }
    const QString symbol = _logic->symbol();
    if (!symbol.isEmpty() && _images) {
        if (const std::optional<QImage> image =
                _images->image({CoverSource{CoverSource::Kind::web, symbol, std::nullopt, symbol}})) {
            // Fits the picture into 24 by 24 without distortion: one of 48 by 24 becomes 24 by 12.
            _symbolBox->setPixmap(
                QPixmap::fromImage(*image).scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return;
        }
    }
    _symbolBox->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_theme_default_symbol.svg"), QSize(20, 20)));
}

// Rebuilds the chips from the logic's tags instead of matching old ones to new, then fits the
// area's height to the result.
void ThemeAddOrEditPage::showTags() {
    if (!_logic) {
        return;
    }
    qDeleteAll(_chips);
    _chips.clear();
    const Theme& theme = Theme::current();
    for (const QString& name : _logic->tags()) {
        auto* chip = new TagChip(name, _chipArea);
        chip->setObjectName(QStringLiteral("themeTagChip"));
        chip->setCursor(Qt::PointingHandCursor);
        // The right padding is 8 + 12 + 4 = 24, which keeps the text clear of the close picture
        // that TagChip places there; the left one is 8. The constants are shared with
        // resizeEvent(), so both stay in step.
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                           "border-radius: 6px; padding: 4px %3px 4px %4px; font-size: 12px; }")
                .arg(theme.colors.blue.name(), theme.colors.editorMentionBackground.name())
                .arg(TagChip::kPadding + TagChip::kClose + TagChip::kGap)
                .arg(TagChip::kPadding));
        connect(chip, &QPushButton::clicked, this, [this, name] {
            if (_logic) {
                _logic->removeTag(name);
            }
        });
        _chipArea->layout()->addWidget(chip);
        // Shown now, not on the layout's later turn: the area's height below counts shown chips
        // only, and nothing measures it again when they show.
        chip->show();
        chip->installEventFilter(this);
        _chips.append(chip);
    }
    fitChips();
}

// Asks the flow layout how high the chips become at the viewport's present width. A narrower width
// wraps them into more lines, so eventFilter() calls this again when the chip area is resized.
void ThemeAddOrEditPage::fitChips() {
    // As high as its chips, at most 100, scrolling beyond.
    const int wanted =
        _chips.isEmpty() ? 0
                         : _chipArea->layout()->heightForWidth(std::max(1, _chipScroll->viewport()->width()));
    // Chips needing 60 get 60, those needing 140 get 100, and no chips give 0 so that the area
    // takes no height.
    _chipScroll->setFixedHeight(std::clamp(wanted, 0, kChipAreaMax));
}

// Opens the symbol sheet, or closes it when one is already open.
void ThemeAddOrEditPage::selectSymbol() {
    setFocus();
    if (_picker) {
        _picker->dismiss();
        _picker = nullptr;
        return;
    }
    // The coroutine below gets these pointers as parameters, not captures. Parameters are copied
    // into its frame, while captures would die with the temporary lambda as soon as it first
    // suspends.
    QPointer<ThemeAddOrEditPage> self(this);
    QPointer<ThemeAddOrEditLogic> logic = _logic;
    if (!logic) {
        return;
    }
    (void)[](QPointer<ThemeAddOrEditPage> page, QPointer<ThemeAddOrEditLogic> owner)->QCoro::Task<> {
        const QStringList symbols = co_await owner->symbolList();
        // While the list was awaited the page may have been closed, or a second click may have
        // opened a sheet already; either way no further one is shown.
        if (!page || !owner || page->_picker) {
            co_return;
        }
        page->_picker = SelectSymbolBottomSheet::showAttached(
            page->window(), symbols, page->_symbolRow, owner->symbol(), page->_images,
            [page, owner](const std::optional<QString>& chosen) {
                if (page) {
                    // Forgets the sheet that has just closed, so the next click opens a new one
                    // instead of dismissing it.
                    page->_picker = nullptr;
                }
                // std::nullopt means the sheet closed without a choice and leaves the symbol
                // alone. An empty string is a real result and is passed on, clearing it.
                if (owner && chosen) {
                    owner->setSymbol(*chosen);
                }
            });
    }
    (self, logic);
}

// Asks before deleting. The dialog is shown without waiting, so everything that follows an answer
// happens in the two click handlers, which hold page and dialog through guarded pointers because
// either may be gone by then.
void ThemeAddOrEditPage::askDelete() {
    auto* dialog = new controls::AffirmDialogWidget(window(), QStringLiteral("是否删除该主题？"),
                                                    QStringLiteral("该操作仅删除主题信息，笔记内容不受影响"),
                                                    QStringLiteral("确认删除"), {}, {});
    dialog->setObjectName(QStringLiteral("deleteThemeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<controls::AffirmDialogWidget> guard(dialog);
    QPointer<ThemeAddOrEditPage> self(this);
    // Cancelling closes the dialog and also reports std::nullopt through _done, so the editor ends
    // together with the question.
    connect(dialog->cancelButton(), &QAbstractButton::clicked, this, [self, guard] {
        if (guard) {
            guard->close();
        }
        if (self && self->_done) {
            self->_done(std::nullopt);
        }
    });
    // A confirming click does not close the dialog by itself; it stays until the logic calls the
    // callback it is given.
    connect(dialog->confirmButton(), &QAbstractButton::clicked, this, [self, guard] {
        if (!self || !self->_logic) {
            return;
        }
        (void)[](QPointer<ThemeAddOrEditPage> page, QPointer<controls::AffirmDialogWidget> box)
            ->QCoro::Task<> {
            // Copied out of the page, so the result can still be reported if the page is destroyed
            // during the deletion.
            Done done = page->_done;
            // Closes the dialog first and then passes the result on, which starts the editor's
            // closing slide.
            Done closeThenDone = [box, done](const std::optional<ThemeCover>& theme) {
                if (box) {
                    box->close();
                }
                if (done) {
                    done(theme);
                }
            };
            // Named before the await: the compiler mishandles temporaries inside it.
            auto deleting = page->_logic->deleteConfirmed(std::move(closeThenDone));
            co_await deleting;
        }
        (self, guard);
    });
    dialog->show();
}

// Finds or makes the pop-up on first use and remembers it. _ownTagPopup records which of the two
// happened, and the destructor relies on it.
editor::TagPopupView* ThemeAddOrEditPage::tagPopup() {
    if (!_tagPopup) {
        // The window's one tag pop-up when it has one (the composers make it).
        _tagPopup = window()->findChild<editor::TagPopupView*>();
        if (!_tagPopup) {
            _tagPopup = new editor::TagPopupView(window(), nullptr, [] { return QString(); });
            _ownTagPopup = true;
        }
    }
    return _tagPopup;
}

void ThemeAddOrEditPage::showTagPopup(const QStringList& tags,
                                      std::function<void(const QString&)> onSelected) {
    editor::TagPopupView* popup = tagPopup();
    // While the page is hidden there is no sensible place for the suggestions, so they are not
    // shown.
    if (!_name->isVisible()) {
        return;
    }
    // The place is measured from the top of the name field and translated to window coordinates.
    // The rectangle of 1 by 1 passes that point on as the anchor.
    const QPoint at = _name->mapTo(window(), QPoint(0, kTagPopupOffset));
    popup->showAt(QRect(at, QSize(1, 1)), tags, QString(), std::move(onSelected), false);
}

// Sees the children's events before they do and consumes none. Suggestions are hidden on any
// pointer release while the tag input lacks the focus.
bool ThemeAddOrEditPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && _logic) {
        if (watched == _symbolRow) {
            // Comes before the focus test on purpose: selectSymbol() moves the focus to the page,
            // so the same release also hides the suggestions.
            selectSymbol();
        }
        if (!_tagInput->hasFocus()) {
            _logic->hideTagSuggestions();
        }
    } else if (watched == _tagInput && event->type() == QEvent::FocusIn && _logic) {
        _logic->tagInputFocused();
    } else if (watched == _chipScroll && event->type() == QEvent::Resize) {
        // A new width changes how the chips wrap. The height set here causes another resize, but
        // at an unchanged width it yields the same height and settles.
        fitChips();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::discovery::ui
