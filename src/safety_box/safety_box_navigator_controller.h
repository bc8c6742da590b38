#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "safety_box/safe_box_pwd_controller.h"

namespace vorlen::safety_box {

inline const QString kBoxRoute = QStringLiteral("safetyBox");
inline const QString kPwdRoute = QStringLiteral("safetyBoxPwd");
inline const QString kForgotPwdRoute = QStringLiteral("safetyBoxForgotPwd");

/// The nested navigator of the box as its controller drives it (the navigator widget).
class BoxNavigator {
public:
    virtual ~BoxNavigator() = default;
    /// Replaces the top page by the page of `route`.
    virtual void replaceTop(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args = {}) = 0;
    /// Leaves only the page of `route`.
    virtual void replaceAll(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args = {}) = 0;
    virtual void push(const QString& route) = 0;
    virtual void pop() = 0;
};

/// The lock state of the box: unlocked exactly while its navigator shows the list. Holds the
/// header's title and back button and offers `tryLock`, which closes an open box.
class SafetyBoxNavigatorController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool isUnlocked READ isUnlocked NOTIFY isUnlockedChanged)
    Q_PROPERTY(bool showBack READ showBack NOTIFY showBackChanged)

public:
    explicit SafetyBoxNavigatorController(QObject* parent = nullptr);

    [[nodiscard]] QString title() const { return _title; }
    [[nodiscard]] bool isUnlocked() const { return _isUnlocked; }
    [[nodiscard]] bool showBack() const { return _showBack; }
    /// None while the navigator is not built.
    [[nodiscard]] BoxNavigator* navigator() const { return _navigator; }
    void setNavigator(BoxNavigator* navigator) { _navigator = navigator; }

    /// A route's page was built: the flags follow the route table.
    void onRouteBuilt(const QString& route);
    /// An open box closes: the list gives way to the password page. Nothing otherwise.
    void tryLock();
    /// Back to the password page whatever is shown (a failed key, a reset elsewhere).
    void showPasswordPage();
    /// The header's back button.
    void back();
    /// The main page's tab changed: any tab but the discovery page (1) locks.
    void onPageIndexChanged(int index);

Q_SIGNALS:
    void titleChanged();
    void isUnlockedChanged();
    void showBackChanged();

private:
    void setTitle(const QString& title);
    void setUnlocked(bool unlocked);
    void setShowBack(bool show);

    QString _title;
    bool _isUnlocked = false;
    bool _showBack = false;
    BoxNavigator* _navigator = nullptr;
};

}  // namespace vorlen::safety_box
