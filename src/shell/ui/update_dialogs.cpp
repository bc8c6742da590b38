/*
 * Builds the two dialogs of an update: one offers the new version, the other shows the download
 * running. UpdateVersionDialog reads the checker while it is being built and hands the user's
 * choice to one of two callbacks; dragging it moves the window beneath. UpdatingDialog takes its
 * progress and its end from the event bus, under the keys that UpdateInstaller emits, and its link
 * opens the product site and then runs the quit callback.
 */
#include "shell/ui/update_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/decorative_controls.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "shell/main_page_controller.h"
#include "shell/ui/window_buttons.h"
#include "shell/version_check.h"

namespace vorlen {

namespace {

QString buttonCss(const QColor& text, const QColor& fill, const QColor& border) {
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
               "min-height: 40px; }")
        .arg(Theme::css(text), Theme::css(fill), Theme::css(border));
}

}  // namespace

// `versions` is read during construction and no reference to it is kept, so later changes in the
// checker do not alter an open dialog.
UpdateVersionDialog::UpdateVersionDialog(QWidget* window, const VersionChecker& versions,
                                         std::function<void()> onUpgrade, std::function<void()> onDecline)
    : CountedDialog(window, Options{false, false, 398}) {
    setObjectName(QStringLiteral("updateVersionDialog"));
    const Theme& theme = Theme::current();
    const ThemeColors& c = theme.colors;
    QWidget* body = card();
    body->setFixedSize(398, 480);
    body->setStyleSheet(QStringLiteral("#countedDialogCard { background: %1; border-radius: 12px; }")
                            .arg(Theme::css(c.surface)));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);

    // The card's layout has no top or side margins, so this strip covers the card's upper corners
    // and has to repeat their 12 px radius; square corners would show otherwise.
    auto* head = new QWidget(body);
    head->setFixedHeight(151);
    head->setStyleSheet(
        QStringLiteral("background: %1; border-top-left-radius: 12px; border-top-right-radius: 12px;")
            .arg(Theme::css(c.paleGreen)));
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(24, 32, 24, 16);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new controls::GradientText(QStringLiteral("发现新版本"), theme.font(26, true),
                                                   c.brandGreen, c.lightGreen, head));
    auto* chip =
        plainLabel(QStringLiteral("v ") + versions.profile().latestVersion.value_or(QString()), head);
    chip->setObjectName(QStringLiteral("updateVersionChip"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                            .arg(Theme::css(c.onDark), Theme::css(c.brandGreen)));
    titleRow->addWidget(chip);
    titleRow->addStretch();
    headColumn->addLayout(titleRow);
    auto* current = plainLabel(QStringLiteral("当前版本 v ") + versions.appVersion(), head);
    current->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::css(c.secondaryText)));
    headColumn->addWidget(current);
    headColumn->addStretch();
    column->addWidget(head);

    auto* heading = plainLabel(QStringLiteral("新版本 更新内容如下："), body);
    heading->setFont(theme.font(theme.fonts.body, true));
    heading->setContentsMargins(24, 16, 24, 8);
    column->addWidget(heading);
    auto* lines = new QListWidget(body);
    lines->setObjectName(QStringLiteral("updateChangeList"));
    lines->setFrameShape(QFrame::NoFrame);
    lines->setSelectionMode(QAbstractItemView::NoSelection);
    lines->setWordWrap(true);
    lines->setFocusPolicy(Qt::NoFocus);
    lines->setStyleSheet(QStringLiteral("QListWidget { background: transparent; padding: 0 20px; }"
                                        "QListWidget::item { padding: 3px 0; color: %1; }")
                             .arg(Theme::css(c.primaryText)));
    lines->addItems(versions.changeBlog());
    column->addWidget(lines, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 16, 24, 0);
    buttons->setSpacing(16);
    // A forced update gets no decline button: _decline stays null, and a stretch takes its place
    // on the left.
    if (!versions.isForceUpdate()) {
        _decline = new QPushButton(QStringLiteral("暂不升级"), body);
        _decline->setCursor(Qt::PointingHandCursor);
        _decline->setStyleSheet(buttonCss(c.secondaryText, c.clear, c.controlBorder));
        buttons->addWidget(_decline, 1);
        connect(_decline, &QPushButton::clicked, this, [this, onDecline] {
            // Closing comes before the callback, which may be empty; a decline then just dismisses
            // the dialog.
            close();
            if (onDecline) {
                onDecline();
            }
        });
    } else {
        buttons->addStretch(1);
    }
    _upgrade = new QPushButton(QStringLiteral("立即升级"), body);
    _upgrade->setCursor(Qt::PointingHandCursor);
    _upgrade->setStyleSheet(buttonCss(c.onDark, c.brandGreen, c.brandGreen));
    // Unforced, both buttons have stretch 1 and share the row: 398 less two 24 px margins and the
    // 16 px gap leaves 334, so 167 each. Forced, the stretches are 1, 2 and 1, which centres the
    // button on about half the width.
    buttons->addWidget(_upgrade, versions.isForceUpdate() ? 2 : 1);
    if (versions.isForceUpdate()) {
        buttons->addStretch(1);
    }
    connect(_upgrade, &QPushButton::clicked, this, [this, onUpgrade] {
        close();
        if (onUpgrade) {
            onUpgrade();
        }
    });
    column->addLayout(buttons);
    layoutCard();
}

void UpdateVersionDialog::mousePressEvent(QMouseEvent* event) {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (event->button() == Qt::LeftButton && host) {
        // Both points are in screen coordinates, because positions relative to the dialog would
        // shift as the window carries it along.
        _pressAt = event->globalPosition().toPoint();
        _windowAt = host->pos();
        _dragging = false;
    }
    CountedDialog::mousePressEvent(event);
    if (_pressAt) {
        event->accept();
    }
}

void UpdateVersionDialog::mouseMoveEvent(QMouseEvent* event) {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!_pressAt || !host || !(event->buttons() & Qt::LeftButton)) {
        CountedDialog::mouseMoveEvent(event);
        return;
    }
    // The offset counts from the press, not from the last move: a press at (500, 300) with the
    // window at (100, 100) and the pointer now at (530, 320) gives (30, 20) and puts the window at
    // (130, 120).
    const QPoint moved = event->globalPosition().toPoint() - *_pressAt;
    // Moves shorter than the toolkit's drag distance are ignored until one reaches it. After that
    // the check is off, so the window can also be brought back close to where it started.
    if (!_dragging && moved.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    _dragging = true;
    // The dialog covers the window and follows its moves.
    host->move(_windowAt + moved);
    event->accept();
}

void UpdateVersionDialog::mouseReleaseEvent(QMouseEvent* event) {
    // The release of whichever button ends the drag; the next one needs a new left press.
    _pressAt.reset();
    _dragging = false;
    CountedDialog::mouseReleaseEvent(event);
}

UpdatingDialog::UpdatingDialog(QWidget* window, std::function<void()> quit,
                               std::function<bool(const QUrl&)> openUrl)
    : CountedDialog(window, Options{false, false, 600}),
      _quit(std::move(quit)),
      _openUrl(std::move(openUrl)) {
    setObjectName(QStringLiteral("updatingDialog"));
    const Theme& theme = Theme::current();
    const ThemeColors& c = theme.colors;
    QWidget* body = card();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // _quit is copied, not moved, since the link's click handling needs it too.
    column->addWidget(new WindowButtons(_quit, body));
    auto* box = new QWidget(body);
    box->setObjectName(QStringLiteral("updatingBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#updatingBox { background: %1; border-radius: 8px; }").arg(Theme::css(c.surface)));
    // Half the window's width but at least 300: a 1000 px window gives 500, a 500 px window 300.
    // Without a window it is 400.
    box->setFixedWidth(window ? std::max(300, window->window()->width() / 2) : 400);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(24, 24, 24, 24);
    boxColumn->setSpacing(16);
    auto* title = plainLabel(QStringLiteral("正在更新"), box);
    title->setFont(theme.font(theme.fonts.large, true));
    boxColumn->addWidget(title);
    _bar = new controls::CustomLinearProgressIndicator(bus::sysUpdata.key(), EventBus::instance(), box);
    _bar->setObjectName(QStringLiteral("updateProgress"));
    boxColumn->addWidget(_bar);
    _link = plainLabel(QStringLiteral("更新过程如有问题请点击此处，跳转官网下载最新安装包"), box);
    _link->setObjectName(QStringLiteral("updateManualLink"));
    _link->setCursor(Qt::PointingHandCursor);
    _link->setWordWrap(true);
    _link->setAttribute(Qt::WA_Hover);
    // A QLabel has no clicked signal, so its hover and clicks are caught in eventFilter.
    _link->installEventFilter(this);
    boxColumn->addWidget(_link);
    column->addWidget(box, 0, Qt::AlignHCenter);
    setLinkColour(c.updateLink);
    // UpdateInstaller emits this when the signature check or the start of the installer fails. The
    // id is kept for the destructor.
    _errorListener = onEvent(bus::updatapError, this, [this] { close(); });
    layoutCard();
}

UpdatingDialog::~UpdatingDialog() {
    // The listener captures this, so it must not stay on the bus after the dialog is gone.
    offEvent(bus::updatapError, _errorListener);
}

double UpdatingDialog::progress() const {
    return _bar->progress();
}

void UpdatingDialog::setLinkColour(const QColor& colour) {
    // Kept beside the style sheet so that linkColour() can answer without parsing it.
    _linkColour = colour;
    _link->setStyleSheet(QStringLiteral("color: %1; text-decoration: underline;").arg(Theme::css(colour)));
}

bool UpdatingDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _link) {
        const ThemeColors& c = Theme::current().colors;
        if (event->type() == QEvent::Enter) {
            setLinkColour(c.updateLinkHover);
        } else if (event->type() == QEvent::Leave) {
            setLinkColour(c.updateLink);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QUrl site(kProductSite);
            // The quit runs only when the opener reports success; a failed or absent opener is
            // logged and the dialog stays.
            if (_openUrl && _openUrl(site)) {
                if (_quit) {
                    _quit();
                }
            } else {
                LogUtils::e(QStringLiteral("Could not launch ") + site.toString());
            }
            return true;
        }
    }
    return CountedDialog::eventFilter(watched, event);
}

}  // namespace vorlen
