/*
 * Draws the user's picture in a circle and lets a click replace it. Display and click are separate
 * paths: setAvatarText() triggers reload(), which fetches the picture, while onClick() picks and
 * uploads a file and hands the result to the changed callback. The click path does not touch the
 * shown picture itself; a new one appears after setAvatarText() is called with a different text.
 * Both paths are coroutines that check a QPointer after each wait, since the widget may be gone by
 * then.
 */
#include "settings/ui/user_avatar_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::settings::ui {

UserAvatarWidget::UserAvatarWidget(UserAvatarDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("userAvatarWidget"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void UserAvatarWidget::setAvatarText(const QString& avatar) {
    // _loaded lets the first call through even when its text is empty and so equals the initial
    // member; otherwise the default picture would not be fetched.
    if (_loaded && avatar == _avatarText) {
        return;
    }
    _loaded = true;
    _avatarText = avatar;
    // The coroutine starts running at the call, and dropping the Task does not cancel it.
    QCoro::Task<> loading = reload();
    Q_UNUSED(loading);
}

QCoro::Task<> UserAvatarWidget::reload() {
    QPointer<UserAvatarWidget> self(this);
    if (!_deps.loadAvatar) {
        co_return;
    }
    auto loading = _deps.loadAvatar();
    // The loader gets no text; _avatarText only decides which fallback stands in for a null image.
    const QImage image = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    // A user without an avatar gets the neutral default; a picture that fails to load shows the
    // failure picture, as on the rail and in the pop-up.
    _image = !image.isNull() ? image
             : _avatarText.isEmpty()
                 ? SvgAssets::pixmap(QStringLiteral("assets/ic_avatar.svg"), size(), 3.0).toImage()
                 : SvgAssets::pixmap(QStringLiteral("assets/ic_imageFail.png"), size(), 3.0).toImage();
    update();
    Q_EMIT imageChanged();
}

QCoro::Task<> UserAvatarWidget::onClick() {
    QPointer<UserAvatarWidget> self(this);
    // Without an online callback the check is skipped and the click goes ahead.
    if (_deps.online && !_deps.online()) {
        ToastUtil::showWaringToast(QStringLiteral("网络异常，请检查网络"));
        Q_EMIT clickDone();
        co_return;
    }
    std::optional<QString> picked;
    if (_deps.pickImage) {
        auto picking = _deps.pickImage();
        picked = co_await std::move(picking);
    }
    if (!self) {
        co_return;
    }
    if (!picked || picked->isEmpty()) {
        LogUtils::d(QStringLiteral("已取消操作"));
        Q_EMIT clickDone();
        co_return;
    }
    std::optional<QString> stored;
    if (_deps.upload) {
        auto uploading = _deps.upload(*picked);
        stored = co_await std::move(uploading);
    }
    if (!self) {
        co_return;
    }
    // A failed or empty upload skips the callback but still ends in clickDone, as do the offline
    // and cancelled cases.
    if (stored && !stored->isEmpty() && _deps.changed) {
        _deps.changed(*stored, true);
    }
    // Checked again because the changed callback may have destroyed the widget.
    if (self) {
        Q_EMIT clickDone();
    }
}

void UserAvatarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    p.fillRect(rect(), Theme::current().colors.placeholderFill);
    if (!_image.isNull()) {
        // Covers the circle: the shorter side fills it.
        const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // Centres the enlarged picture, so the overflow is cut equally on both sides. In a 40 px
        // square, a 200x100 picture scales to 80x40 and starts at x = -20.
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawImage(target, _image);
    }
    // The hover mark sits in the top right corner, partly outside the circle, and would be cut by
    // the clip.
    p.setClipping(false);
    if (_hovering) {
        const QPixmap mark = SvgAssets::pixmap(QStringLiteral("assets/svg/ic_userAlbum.svg"), QSize(14, 14),
                                               devicePixelRatioF());
        p.drawPixmap(width() - 14, 0, mark);
    }
}

void UserAvatarWidget::enterEvent(QEnterEvent* event) {
    _hovering = true;
    update();
    QWidget::enterEvent(event);
}

void UserAvatarWidget::leaveEvent(QEvent* event) {
    _hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void UserAvatarWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget cancels the click. The test uses the whole square, so the
    // corners beyond the circle count as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        QCoro::Task<> clicking = onClick();
        Q_UNUSED(clicking);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vorlen::settings::ui
