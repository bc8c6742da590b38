#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "safety_box/safe_box_pwd_controller.h"

class QProgressBar;
class QPushButton;

namespace vorlen {
class KeyValueStore;
}

namespace vorlen::safety_box::ui {

struct SafetyBoxSettingPageDeps {
    SafetyBoxApis* apis = nullptr;
    KeyValueStore* store = nullptr;
    std::function<QString()> userId;
    /// Opens the password page in the settings navigator; `closed` runs when it goes away.
    std::function<void(const SafetyBoxPwdPageArgs& args, std::function<void()> closed)> openPassword;
    std::function<void()> openForgotPassword;
    /// The title bar's back (the settings list).
    std::function<void()> back;
    int minStatusMs = 1000;
};

/// The settings page of the box password: "设置密码" before a password exists, then "修改密码"
/// and "忘记密码".
class SafetyBoxSettingPage final : public QWidget {
    Q_OBJECT

public:
    explicit SafetyBoxSettingPage(SafetyBoxSettingPageDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* setRow() const { return _set; }
    [[nodiscard]] QPushButton* changeRow() const { return _change; }
    [[nodiscard]] QPushButton* forgotRow() const { return _forgot; }
    [[nodiscard]] QProgressBar* spinner() const { return _spinner; }
    [[nodiscard]] std::optional<bool> status() const { return _status; }

Q_SIGNALS:
    void statusChanged();

private:
    QCoro::Task<> checkStatus();
    void rebuild();
    [[nodiscard]] QString statusKey() const;

    SafetyBoxSettingPageDeps _deps;
    std::optional<bool> _status;
    std::optional<bool> _localStatus;
    QProgressBar* _spinner = nullptr;
    QWidget* _card = nullptr;
    QPushButton* _set = nullptr;
    QPushButton* _change = nullptr;
    QPushButton* _forgot = nullptr;
};

}  // namespace vorlen::safety_box::ui
