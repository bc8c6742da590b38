#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "account/user_avatar.h"

class QLabel;

namespace vorlen {

class MainPageController;

namespace controls {
class CircleImage;
}

/// The panel beside the rail's avatar: the user's avatar, name and uid (a click copies the uid)
/// and the settings and recycle-bin entries. A click outside closes it.
class UserInfoDialog final : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        UserAvatar::Deps avatar;
        /// The registered main-page controller, or nullptr (the entries then only close).
        std::function<MainPageController*()> mainPages;
        /// The uid text and the name of the current user (empty when none).
        std::function<QString()> uid;
        std::function<QString()> name;
    };

    /// Opens the panel 10 px right of `header`, level with its top ((60, 35) without a header).
    static UserInfoDialog* showUserInfoDialog(QWidget* window, const QString& avatarUrl, QWidget* header,
                                              Deps deps);

    [[nodiscard]] QLabel* uidLine() const { return _uid; }
    [[nodiscard]] QLabel* nameLabel() const { return _name; }
    [[nodiscard]] QWidget* settingsEntry() const { return _settings; }
    [[nodiscard]] QWidget* recycleEntry() const { return _recycle; }
    [[nodiscard]] const QString& avatarUrl() const { return _avatarUrl; }
    /// Where the panel goes for `header` in `window`'s coordinates.
    [[nodiscard]] static QPoint tagPosition(QWidget* window, QWidget* header);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserInfoDialog(QWidget* window, const QString& avatarUrl, Deps deps);
    void loadAvatar(bool resign);
    void copyUid();
    void jump(int index);
    QWidget* entry(const QString& icon, const QString& label, int index);

    Deps _deps;
    UserAvatar _source;
    QString _avatarUrl;
    controls::CircleImage* _avatar = nullptr;
    QLabel* _name = nullptr;
    QLabel* _uid = nullptr;
    QWidget* _settings = nullptr;
    QWidget* _recycle = nullptr;
    quint64 _generation = 0;
};

}  // namespace vorlen
