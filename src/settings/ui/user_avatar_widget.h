#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::settings::ui {

/// What the avatar control uses of the window.
struct UserAvatarDeps {
    std::function<bool()> online;
    /// The picker for one "png" or "jpg" file; nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>()> pickImage;
    /// Uploads the picked file; its object key, or nothing when the upload failed.
    std::function<QCoro::Task<std::optional<QString>>(QString path)> upload;
    /// The signed-in user's avatar picture (null when none can be shown: the widget then shows the
    /// default for a user without an avatar, the failure picture otherwise).
    std::function<QCoro::Task<QImage>()> loadAvatar;
    /// The settings page's save: the uploaded path, with `updataAvatar` true.
    std::function<void(const QString& pathUrl, bool updataAvatar)> changed;
};

/// The avatar of the account section: a circle with the user's picture, an upload mark while
/// hovered; a click picks a picture, uploads it and hands its stored path to the page.
class UserAvatarWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 36;

    explicit UserAvatarWidget(UserAvatarDeps deps, QWidget* parent = nullptr);

    /// The avatar path the page holds: a different one loads the picture again.
    void setAvatarText(const QString& avatar);
    [[nodiscard]] bool isHovering() const { return _hovering; }
    [[nodiscard]] const QImage& image() const { return _image; }
    /// The click's work (tests await it through `clickDone`).
    QCoro::Task<> onClick();

Q_SIGNALS:
    void imageChanged();
    void clickDone();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> reload();

    UserAvatarDeps _deps;
    QString _avatarText;
    bool _loaded = false;
    bool _hovering = false;
    QImage _image;
};

}  // namespace vorlen::settings::ui
