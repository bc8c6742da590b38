/*
 * Shows a popup panel with the current user's avatar, name and uid and two entries that lead to
 * pages. showUserInfoDialog creates the panel, places it and shows it; the panel is then deleted
 * when it closes. Clicks on the uid line and the entries arrive through eventFilter, which passes
 * them to copyUid or jump. The avatar comes later through a coroutine, started on construction and
 * again on each updataUserInfo event.
 */
#include "shell/ui/user_info_dialog.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "controls/ui/image_widget.h"
#include "foundation/event_names.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "shell/main_page_controller.h"
#include "shell/ui/shell_icons.h"

namespace vorlen {

namespace {
constexpr int kPanelWidth = 291;
}

QPoint UserInfoDialog::tagPosition(QWidget* window, QWidget* header) {
    // mapTo needs `header` to be inside `window`. A header 40 px wide at (12, 20) gives (62, 20);
    // a missing or hidden one has no useful place, so a fixed point is used.
    if (!window || !header || !header->isVisible()) {
        return {60, 35};
    }
    return header->mapTo(window, QPoint(header->width() + 10, 0));
}

UserInfoDialog* UserInfoDialog::showUserInfoDialog(QWidget* window, const QString& avatarUrl, QWidget* header,
                                                   Deps deps) {
    auto* panel = new UserInfoDialog(window, avatarUrl, std::move(deps));
    const QPoint at = tagPosition(window, header);
    // A popup is a top-level window and moves in screen coordinates, so the point is converted
    // from the window's.
    panel->move(window ? window->mapToGlobal(at) : at);
    panel->show();
    // The pointer dangles once the panel has closed and been deleted, because of WA_DeleteOnClose;
    // whoever keeps it needs a QPointer.
    return panel;
}

// _source is built from _deps.avatar, so _deps has to stay declared before _source in the class.
UserInfoDialog::UserInfoDialog(QWidget* window, const QString& avatarUrl, Deps deps)
    : QWidget(window, Qt::Popup | Qt::FramelessWindowHint),
      _deps(std::move(deps)),
      _source(_deps.avatar),
      _avatarUrl(avatarUrl) {
    setObjectName(QStringLiteral("userInfoDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    const Theme& theme = Theme::current();
    const ThemeColors& c = theme.colors;
    setStyleSheet(
        QStringLiteral("#userInfoDialog { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(Theme::css(c.surface), Theme::css(c.popupBorder)));
    setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(10);
    _avatar = new controls::CircleImage(QImage(), 48, 1, c.controlBorder, this);
    _avatar->setFixedSize(48, 48);
    userRow->addWidget(_avatar);
    auto* texts = new QVBoxLayout;
    _name = plainLabel(this);
    _name->setFont(theme.font(theme.fonts.body, true));
    const QString name = _deps.name ? _deps.name() : QString();
    // Room for the text: 291 less 32 for the margins and 58 for the avatar with its 10 px gap, so
    // 201. The font is set before, as the metrics depend on it.
    _name->setText(_name->fontMetrics().elidedText(name, Qt::ElideRight, kPanelWidth - 32 - 58));
    _name->setToolTip(plainToolTip(name));
    texts->addWidget(_name);
    _uid = plainLabel(this);
    _uid->setObjectName(QStringLiteral("userInfoUid"));
    _uid->setFont(theme.font(theme.fonts.caption));
    _uid->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(c.secondaryText)));
    _uid->setCursor(Qt::PointingHandCursor);
    const QString uid = _deps.uid ? _deps.uid() : QString();
    // A further 18 px is set aside for the copy icon and its gap, leaving 183.
    _uid->setText(_uid->fontMetrics().elidedText(QStringLiteral("uid：") + uid, Qt::ElideRight,
                                                 kPanelWidth - 32 - 58 - 18));
    _uid->installEventFilter(this);
    auto* uidRow = new QHBoxLayout;
    uidRow->addWidget(_uid);
    auto* copy = plainLabel(this);
    copy->setPixmap(shellIcon(QStringLiteral("assets/svg/ic_copy.svg"), QSize(14, 14)));
    uidRow->addWidget(copy);
    uidRow->addStretch();
    texts->addLayout(uidRow);
    userRow->addLayout(texts, 1);
    column->addLayout(userRow);

    _settings = entry(QStringLiteral("assets/svg/ic_setting.svg"), QStringLiteral("设置"), 5);
    _recycle = entry(QStringLiteral("assets/svg/ic_recycle.svg"), QStringLiteral("回收站"), 4);
    column->addWidget(_settings);
    column->addWidget(_recycle);

    onEvent(bus::updataUserInfo, this, [this] { loadAvatar(false); });
    loadAvatar(false);
}

QWidget* UserInfoDialog::entry(const QString& icon, const QString& label, int index) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("userInfoEntry%1").arg(index));
    row->setCursor(Qt::PointingHandCursor);
    // eventFilter reads the index back from this property, so one branch serves both entries.
    row->setProperty("pageIndex", index);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = plainLabel(row);
    picture->setPixmap(shellIcon(icon, QSize(18, 18)));
    layout->addWidget(picture);
    auto* text = plainLabel(label, row);
    text->setFont(Theme::current().font(Theme::current().fonts.body));
    layout->addWidget(text, 1);
    auto* arrow = plainLabel(row);
    arrow->setPixmap(shellIcon(QStringLiteral("assets/ic_arrow_forward.svg"), QSize(14, 14)));
    layout->addWidget(arrow);
    row->installEventFilter(this);
    return row;
}

bool UserInfoDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == _uid) {
            copyUid();
            return true;
        }
        if (watched == _settings || watched == _recycle) {
            jump(watched->property("pageIndex").toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UserInfoDialog::jump(int index) {
    if (MainPageController* pages = _deps.mainPages ? _deps.mainPages() : nullptr) {
        pages->jumpToPage(index);
    }
    // Runs with or without a controller. Deletion on close is deferred to the event loop, so
    // eventFilter can still return through this object.
    close();
}

void UserInfoDialog::copyUid() {
    // Read afresh: the user may have changed since the panel opened.
    const QString uid = _deps.uid ? _deps.uid() : QString();
    if (uid.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(uid);
    ToastUtil::showToast(QStringLiteral("已复制UID：") + uid);
}

void UserInfoDialog::loadAvatar(bool resign) {
    const quint64 generation = ++_generation;
    QPointer<UserInfoDialog> self(this);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would vanish with the temporary lambda once the coroutine is suspended.
    [](QPointer<UserInfoDialog> self, UserAvatar* source, bool resign, quint64 generation) -> QCoro::Task<> {
        const UserAvatar::Loaded loaded = co_await source->load(resign);
        // The panel may have gone, or a newer load begun, during the wait. If load 1 ends after
        // load 2 has started, _generation is 2 and the result of load 1 is dropped.
        if (!self || self->_generation != generation) {
            co_return;
        }
        self->_avatarUrl = loaded.url;
        // No avatar: the neutral default; a picture that fails to load: the failure picture.
        self->_avatar->setImage(
            loaded.objectKey.isEmpty()
                ? shellIcon(QStringLiteral("assets/ic_avatar.svg"), QSize(48, 48)).toImage()
            : loaded.image.isNull()
                ? shellIcon(QStringLiteral("assets/ic_imageFail.png"), QSize(48, 48)).toImage()
                : loaded.image);
    }(self, &_source, resign, generation);
}

}  // namespace vorlen
