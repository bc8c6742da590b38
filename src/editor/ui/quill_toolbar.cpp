#include "editor/ui/quill_toolbar.h"

#include "editor/rich_text_controller.h"
#include "editor/search_replace.h"
#include "editor/ui/highlight_colors_bar.h"
#include "editor/ui/rich_text_edit.h"
#include "editor/ui/search_replace_strip.h"
#include "editor/usage_points.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

namespace vorlen::editor {

namespace {

struct Face {
    const char* label;
    const char* asset;
    const char16_t* glyph;
};

Face faceOf(ToolbarButtonType t) {
    switch (t) {
        case ToolbarButtonType::bold:
            return {"加粗", "assets/svg/ic_font_bold.svg", u"B"};
        case ToolbarButtonType::underline:
            return {"下划线", "assets/svg/ic_font_undeline.svg", u"U"};
        case ToolbarButtonType::highlight:
            return {"高亮", "assets/svg/ic_font_background.svg", u"A"};
        case ToolbarButtonType::ul:
            return {"无序列表", "assets/svg/ic_font_order.svg", u"•≡"};
        case ToolbarButtonType::ol:
            return {"有序列表", "assets/svg/ic_font_ul.svg", u"1≡"};
        case ToolbarButtonType::check:
            return {"清单", "assets/svg/ic_font_check.svg", u"☑"};
        case ToolbarButtonType::divider:
            return {"分割线", "assets/images/toolbar_divider.png", u"—"};
        case ToolbarButtonType::indent:
            return {"缩进", "assets/images/toolbar_indent_increase.png", u"⇥"};
        case ToolbarButtonType::heading:
            return {"切换标题", "assets/images/toolbar_h1.png", u"H"};
        case ToolbarButtonType::timestamp:
            return {"时间戳", "assets/svg/time.svg", u"◷"};
        case ToolbarButtonType::emoji:
            return {"表情", "assets/svg/ic_emoji.svg", u"☺"};
        case ToolbarButtonType::image:
            return {"图片", "assets/svg/ic_album.svg", u"▣"};
        case ToolbarButtonType::file:
            return {"文件", "assets/svg/ic_addFile.svg", u"▤"};
    }
    return {"", "", u""};
}

bool isToggle(ToolbarButtonType t) {
    return t == ToolbarButtonType::bold || t == ToolbarButtonType::underline || t == ToolbarButtonType::ul ||
           t == ToolbarButtonType::ol || t == ToolbarButtonType::check;
}

bool valid(const TextSelection& s) {
    return s.baseOffset >= 0 && s.extentOffset >= 0;
}

}  // namespace

ToolbarButton::ToolbarButton(ToolbarButtonType type, QWidget* parent) : QAbstractButton(parent), _type(type) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The indent and heading buttons carry their label in the menu only.
    if (type != ToolbarButtonType::indent && type != ToolbarButtonType::heading) {
        setToolTip(label(type));
    }
    setAccessibleName(label(type));
}

QString ToolbarButton::label(ToolbarButtonType type) {
    return QString::fromUtf8(faceOf(type).label);
}
QString ToolbarButton::asset(ToolbarButtonType type) {
    return QString::fromLatin1(faceOf(type).asset);
}

void ToolbarButton::setActive(bool active) {
    if (active != _active) {
        _active = active;
        update();
    }
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_active || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QFont f = font();
    f.setPixelSize(_type == ToolbarButtonType::indent ? 14 : 16);
    f.setBold(_type == ToolbarButtonType::bold || _type == ToolbarButtonType::heading);
    f.setUnderline(_type == ToolbarButtonType::underline);
    p.setFont(f);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(rect(), Qt::AlignCenter, QString::fromUtf16(faceOf(_type).glyph));
    if (_type == ToolbarButtonType::highlight) {
        p.fillRect(QRectF(8, 21, 12, 3), QColor::fromRgba(0xFFEAF512));
    }
}

MyQuillToolbar::MyQuillToolbar(RichTextController* controller, RichTextEdit* editor, Options options,
                               QWidget* parent)
    : QWidget(parent), _controller(controller), _editor(editor), _options(std::move(options)) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(8);
    setMinimumHeight(32);
    connect(controller, &RichTextController::changed, this, &MyQuillToolbar::refreshActive);
    connect(controller, &RichTextController::selectionChanged, this, &MyQuillToolbar::refreshActive);
    connect(&QuillSearchStrip::instance(), &QuillSearchStrip::controllerChanged, this,
            &MyQuillToolbar::updateStrip);
    rebuild();
    updateStrip();
}

MyQuillToolbar::~MyQuillToolbar() = default;

ToolbarHostButtons MyQuillToolbar::hostButtons() const {
    return {bool(_options.onTimestamp), bool(_options.onEmoji), bool(_options.onImage),
            bool(_options.onFile)};
}

ToolbarButton* MyQuillToolbar::barButton(ToolbarButtonType type) const {
    return _barButtons.value(type, nullptr);
}

void MyQuillToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _measuredWidth = event->size().width();
    if (_measuredWidth != _requestedWidth) {
        _requestedWidth = _measuredWidth;
        // One rebuild after this frame, so a resize does not loop.
        QTimer::singleShot(0, this, &MyQuillToolbar::rebuild);
    }
}

void MyQuillToolbar::rebuild() {
    _split = splitButtons(_measuredWidth ? std::optional<double>(*_measuredWidth) : std::nullopt,
                          hostButtons(), _options.openMenusDownward);
    delete _buttons;
    _barButtons.clear();
    _buttons = new QWidget(this);
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (ToolbarButtonType t : _split.bar) {
        if (t == ToolbarButtonType::ul || t == ToolbarButtonType::divider ||
            t == ToolbarButtonType::timestamp) {
            auto* sep = new QFrame(_buttons);
            sep->setFrameShape(QFrame::VLine);
            sep->setFixedSize(1, 16);
            row->addWidget(sep);
        }
        auto* b = new ToolbarButton(t, _buttons);
        _barButtons.insert(t, b);
        row->addWidget(b);
        if (isToggle(t) || t == ToolbarButtonType::highlight) {
            connect(b, &QAbstractButton::pressed, this, &MyQuillToolbar::notePointerDownSelection);
        }
        if (t == ToolbarButtonType::heading) {
            connect(b, &QAbstractButton::clicked, this, [this, b] { showHeadingMenu(b); });
        } else {
            connect(b, &QAbstractButton::clicked, this, [this, t] { trigger(t); });
        }
    }
    _more = nullptr;
    if (!_split.overflow.isEmpty()) {
        auto* more = new QToolButton(_buttons);
        more->setText(QStringLiteral("⋯"));
        more->setFixedSize(28, 28);
        more->setAutoRaise(true);
        more->setFocusPolicy(Qt::NoFocus);
        connect(more, &QToolButton::clicked, this, &MyQuillToolbar::showOverflowMenu);
        row->addWidget(more);
        _more = more;
    }
    row->addStretch();
    _row->insertWidget(0, _buttons, 1);
    refreshActive();
}

void MyQuillToolbar::updateStrip() {
    const bool mine = _controller && QuillSearchStrip::instance().controller() == _controller;
    if (mine && !_strip) {
        _strip = new QuillToolbarSearchReplaceStrip(
            _controller, [this] { updateStrip(); }, this);
        _row->addWidget(_strip, 3);
    } else if (!mine && _strip) {
        _strip->deleteLater();
        _strip = nullptr;
    }
}

void MyQuillToolbar::refreshActive() {
    if (!_controller) {
        return;
    }
    const QJsonObject style = ToolbarActions::selectionStyle(*_controller, _controller->selection());
    _highlight = HighlightColors::fromAttribute(style.value(QStringLiteral("background")));
    for (auto it = _barButtons.begin(); it != _barButtons.end(); ++it) {
        it.value()->setActive(ToolbarActions::isActive(it.key(), style));
    }
}

void MyQuillToolbar::notePointerDownSelection() {
    if (_controller && valid(_controller->selection())) {
        _pointerDownSelection = _controller->selection();
    }
}

TextSelection MyQuillToolbar::selectionForAction() {
    const std::optional<TextSelection> remembered = std::exchange(_pointerDownSelection, std::nullopt);
    return remembered && valid(*remembered) ? *remembered : _controller->selection();
}

void MyQuillToolbar::runAfterImeCommits(TextSelection selection, std::function<void(TextSelection)> action) {
    QPointer<MyQuillToolbar> self(this);
    auto run = [self, selection, action] {
        if (!self || !self->_controller) {
            return;
        }
        if (self->_editor) {
            self->_editor->setFocus();
        }
        if (valid(selection)) {
            self->_controller->updateSelection(selection);
        }
        action(selection);
    };
    if (_editor && _editor->hasFocus()) {
        // Taking the focus away makes the input method commit what it composes.
        _editor->clearFocus();
        QTimer::singleShot(0, this, run);
        return;
    }
    run();
}

void MyQuillToolbar::trigger(ToolbarButtonType type) {
    if (!_controller) {
        return;
    }
    if (isToggle(type)) {
        runAfterImeCommits(selectionForAction(), [this, type](TextSelection s) {
            ToolbarActions::toggle(*_controller, s, type);
            EditorUsagePoints::report(PointActionType::clickRichTextButton);
            if (_overflowMenu) {
                _overflowMenu->close();
            }
        });
        return;
    }
    if (_editor) {
        _editor->setFocus();
    }
    switch (type) {
        case ToolbarButtonType::highlight:
            clickHighlight();
            break;
        case ToolbarButtonType::divider:
            ToolbarActions::insertDivider(*_controller);
            break;
        case ToolbarButtonType::indent:
            showIndentMenu(barButton(type) ? static_cast<QWidget*>(barButton(type)) : this);
            break;
        case ToolbarButtonType::heading:
            showHeadingMenu(barButton(type) ? static_cast<QWidget*>(barButton(type)) : this);
            break;
        case ToolbarButtonType::timestamp:
            _options.onTimestamp();
            break;
        case ToolbarButtonType::emoji:
            _options.onEmoji();
            break;
        case ToolbarButtonType::image:
            _options.onImage();
            break;
        case ToolbarButtonType::file:
            _options.onFile();
            break;
        default:
            break;
    }
}

void MyQuillToolbar::clickHighlight() {
    const TextSelection s = selectionForAction();
    if (!_highlight) {
        if (const auto color = HighlightColors::stored(_options.store)) {
            _highlight = color;
            if (valid(s)) {
                _controller->updateSelection(s);
            }
            _controller->formatText(s.start(), s.end() - s.start(), QStringLiteral("background"),
                                    HighlightColors::colorText(*color));
        }
    }
    QWidget* anchor = barButton(ToolbarButtonType::highlight)
                          ? static_cast<QWidget*>(barButton(ToolbarButtonType::highlight))
                          : this;
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPointer<MyQuillToolbar> self(this);
    HighLightColorsBar::show(
        window(), _highlight, global,
        [self, s](std::optional<quint32> color) {
            if (!self || !self->_controller) {
                return;
            }
            if (self->_editor) {
                self->_editor->setFocus();
            }
            if (valid(s)) {
                self->_controller->updateSelection(s);
            }
            if (color) {
                HighlightColors::store(self->_options.store, *color);
            }
            self->_highlight = color;
            self->_controller->formatText(
                s.start(), s.end() - s.start(), QStringLiteral("background"),
                color ? QJsonValue(HighlightColors::colorText(*color)) : QJsonValue(QJsonValue::Null));
        },
        !_options.openMenusDownward);
    EditorUsagePoints::report(PointActionType::clickRichTextButton);
}

void MyQuillToolbar::applyHeaderLevel(int level) {
    _pointerDownSelection.reset();
    runAfterImeCommits(_controller->selection(), [this, level](TextSelection s) {
        ToolbarActions::applyHeaderLevel(*_controller, s, level);
        EditorUsagePoints::report(PointActionType::clickRichTextButton);
    });
}

void MyQuillToolbar::applyIndentDelta(int delta) {
    _pointerDownSelection.reset();
    runAfterImeCommits(_controller->selection(), [this, delta](TextSelection s) {
        ToolbarActions::applyIndentDelta(*_controller, s, delta);
        EditorUsagePoints::report(PointActionType::clickRichTextButton);
    });
}

QPoint MyQuillToolbar::menuPoint(QWidget* anchor, QSize menuSize) const {
    const QPoint centre = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    const int y = _options.openMenusDownward ? centre.y() + anchor->height() : centre.y() - menuSize.height();
    return {centre.x() - menuSize.width() / 2, y};
}

void MyQuillToolbar::showHeadingMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int current = ToolbarActions::currentLevel(
        ToolbarActions::selectionStyle(*_controller, _controller->selection()), QStringLiteral("header"));
    const struct {
        const char* text;
        int level;
    } rows[] = {{"一级标题", 1}, {"二级标题", 2}, {"三级标题", 3}, {"四级标题", 4}, {"正文", 0}};
    for (const auto& r : rows) {
        QAction* a = menu->addAction(QString::fromUtf8(r.text));
        a->setCheckable(true);
        a->setChecked(r.level == current);
        const int level = r.level;
        connect(a, &QAction::triggered, this, [this, level] {
            applyHeaderLevel(level);
            if (_overflowMenu) {
                _overflowMenu->close();
            }
        });
    }
    menu->popup(menuPoint(anchor, menu->sizeHint()));
}

void MyQuillToolbar::showIndentMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("增加缩进")), &QAction::triggered, this, [this] {
        applyIndentDelta(1);
        if (_overflowMenu) {
            _overflowMenu->close();
        }
    });
    connect(menu->addAction(QStringLiteral("减少缩进")), &QAction::triggered, this, [this] {
        applyIndentDelta(-1);
        if (_overflowMenu) {
            _overflowMenu->close();
        }
    });
    menu->popup(menuPoint(anchor, menu->sizeHint()));
}

void MyQuillToolbar::showOverflowMenu() {
    if (_overflowMenu) {
        _overflowMenu->close();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(130);
    menu->setMaximumWidth(180);
    for (ToolbarButtonType t : _split.overflow) {
        QAction* a = menu->addAction(ToolbarButton::label(t));
        connect(a, &QAction::triggered, this, [this, t] { trigger(t); });
    }
    _overflowMenu = menu;
    menu->popup(menuPoint(_more ? static_cast<QWidget*>(_more) : this, menu->sizeHint()));
}

}  // namespace vorlen::editor
