#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "safety_box/safe_box_pwd_controller.h"
#include "safety_box/safety_box_navigator_controller.h"

class QWidget;

namespace vorlen {
class KeyValueStore;
}

namespace vorlen::controls {
class RouteNavigator;
}

namespace vorlen::safety_box::ui {

/// What the box's password and phone-check pages take from the window.
struct SafetyBoxRouteDeps {
    SafetyBoxApis* apis = nullptr;
    KeyValueStore* store = nullptr;
    std::function<QString()> userId;
    std::function<std::optional<QString>()> phone;
    std::function<void()> contactUs;
    /// Back to the password page of an open box in the discovery page (a reset or change made
    /// in the settings); nothing when the box's navigator is not there.
    std::function<void()> relockBox;
    /// The list page of the open box ("safetyBox").
    std::function<QWidget*(BoxNavigator& navigator)> buildBoxList;
    /// The main page's index changes (the password page takes the focus back on the discovery
    /// page); may be empty.
    std::function<void(QObject* context, std::function<void(int)> changed)> watchPageIndex;
    int minStatusMs = 1000;
    int smsTickMs = 1000;
};

/// The pages of the box's own navigator, by route.
[[nodiscard]] QWidget* buildBoxRoute(const SafetyBoxRouteDeps& deps, const QString& route,
                                     const std::optional<SafetyBoxPwdPageArgs>& args,
                                     BoxNavigator& navigator);

/// Adds the box's settings routes to the settings navigator: "/safetyBoxSettingPage",
/// "safetyBoxPwd" (arguments: a SafetyBoxPwdPageArgs) and "safetyBoxForgotPwd".
void installSettingsRoutes(const SafetyBoxRouteDeps& deps, controls::RouteNavigator& settings);

}  // namespace vorlen::safety_box::ui

Q_DECLARE_METATYPE(vorlen::safety_box::SafetyBoxPwdPageArgs)
