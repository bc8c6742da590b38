#pragma once

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "account/user_avatar.h"
#include "models/small_models.h"
#include "shell/main_page_controller.h"

namespace vorlen {

class KeyValueStore;

namespace controls {
class CircleImage;
}

/// One entry of the rail: picture over label, highlighted while selected, grown while its
/// animation runs forward.
class RailMenuEntry final : public QWidget {
    Q_OBJECT
public:
    RailMenuEntry(MenuMeta meta, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected, bool animate = true);
    [[nodiscard]] bool isSelected() const { return _selected; }
    [[nodiscard]] bool isHovered() const { return _hovered; }
    /// The picture drawn now (the active icon while selected).
    [[nodiscard]] QString currentIcon() const { return _selected ? _meta.activeIcon : _meta.icon; }
    /// The tint of the picture, none for pictures that are not vector icons.
    [[nodiscard]] std::optional<QColor> iconTint() const;
    [[nodiscard]] double animationValue() const { return _t; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MenuMeta _meta;
    std::function<void()> _onTap;
    bool _selected = false;
    bool _hovered = false;
    double _t = 0;
    QVariantAnimation _anim;
};

struct NavigationRailDeps {
    KeyValueStore* store = nullptr;  // "showExtractSetTip"
    UserAvatar::Deps avatar;
    /// The questionnaire on "showUserPortrait" (fetch, wait, show once per run).
    std::function<void(QWidget* window)> showQuestionnaire;
    /// A click on the avatar header: the user pop-up beside it.
    std::function<void(const QString& avatarUrl, QWidget* header)> openUserPopup;
    /// Opens an http(s) address in the system browser.
    std::function<void(const QUrl& url)> openUrl;
};

/// The rail at the left of the signed-in window: the avatar, the three menu entries and the
/// open-API, recycle-bin and settings icons (with the settings red dot until opened from here).
class NavigationRail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 64;
    static inline const QString kSetTipKey = QStringLiteral("showExtractSetTip");

    NavigationRail(NavigationRailDeps deps, std::function<void(ActionType)> onAction, QList<MenuMeta> entries,
                   QWidget* parent = nullptr);

    /// The page shown changed: the entry of `index` is highlighted, none when it is not an entry.
    void setSelectedIndex(std::optional<int> index);
    [[nodiscard]] std::optional<int> selectedIndex() const { return _selected; }
    [[nodiscard]] const QList<RailMenuEntry*>& entries() const { return _entries; }
    [[nodiscard]] bool showsSettingsDot() const { return _setTip; }
    [[nodiscard]] QWidget* header() const { return _header; }
    [[nodiscard]] QWidget* recycleIcon() const { return _recycle; }
    [[nodiscard]] QWidget* settingsIcon() const { return _settings; }
    [[nodiscard]] QWidget* openApiIcon() const { return _openApi; }
    [[nodiscard]] const QString& avatarUrl() const { return _avatarUrl; }
    [[nodiscard]] const QString& avatarCacheKeyShown() const { return _avatarCacheKey; }
    [[nodiscard]] bool avatarFailed() const { return _avatarFailed; }
    /// Loads the avatar again (the user changed); `resign` signs the key afresh.
    void reloadAvatar(bool resign = false);

Q_SIGNALS:
    void avatarLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* bottomIcon(const QString& asset, QSize size, const QString& tip, std::function<void()> onTap);

    NavigationRailDeps _deps;
    std::function<void(ActionType)> _onAction;
    QList<RailMenuEntry*> _entries;
    std::optional<int> _selected;
    bool _setTip = true;
    QWidget* _header = nullptr;
    controls::CircleImage* _avatar = nullptr;
    QWidget* _recycle = nullptr;
    QWidget* _settings = nullptr;
    QWidget* _openApi = nullptr;
    UserAvatar _avatarSource;
    QString _avatarUrl;
    QString _avatarCacheKey;
    bool _avatarFailed = false;
    quint64 _avatarGeneration = 0;
};

}  // namespace vorlen
