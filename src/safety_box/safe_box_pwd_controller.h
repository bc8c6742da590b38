#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {
class KeyValueStore;
}

namespace vorlen::safety_box {

class SafetyBoxApis;

/// The purpose of a password page, in index order.
enum class PwdType { newPwd = 0, forgetPwd = 1, checkPwd = 2, changePwd = 3 };

/// One screen state of the password page.
enum class PwdStep {
    setPassword = 0,
    confirmPassword,
    confirmPasswordError,
    inputOldPassword,
    inputNewPassword,
    inputOldPasswordError,
    inputPassword,
    inputPasswordError,
};

/// The constant texts and flags of a step.
struct PwdStepInfo {
    QString title;
    QString hint;  // empty: none
    bool isError = false;
    bool showForgetPwd = false;
};
[[nodiscard]] const PwdStepInfo& stepInfo(PwdStep step);

/// The optional arguments of a password page.
struct SafetyBoxPwdPageArgs {
    std::optional<QString> smsCode;
    PwdType pwdType = PwdType::newPwd;
    /// Absent counts as true.
    std::optional<bool> isInSafetyBox;
    /// Absent counts as false.
    std::optional<bool> isForNoteEncryption;

    [[nodiscard]] bool inSafetyBox() const { return isInSafetyBox.value_or(true); }
    [[nodiscard]] bool forNoteEncryption() const { return isForNoteEncryption.value_or(false); }
};

/// Where a page ends, by host: the box's navigator, the settings navigator or the dialog.
struct PwdPageHost {
    /// The box navigator: replace the page by the list.
    std::function<void()> openBox;
    /// The settings: close the page (pop).
    std::function<void()> closePage;
    /// The note-encryption dialog: close with the answer.
    std::function<void(bool)> closeDialog;
    /// Relock an open box in the discovery page (after a reset or change from the settings).
    std::function<void()> relockBox;
    /// The forget link: push the phone check over this page (box) or replace it (settings).
    std::function<void()> pushForgot;
    std::function<void()> replaceWithForgot;
};

struct SafeBoxPwdControllerDeps {
    SafetyBoxApis* apis = nullptr;
    KeyValueStore* store = nullptr;
    std::function<QString()> userId;
    PwdPageHost host;
    /// The least time the spinner of a status check shows.
    int minStatusMs = 1000;
};

/// The password flow behind a password page: whether to set or enter the password, the steps of
/// setting, checking, changing and resetting it, and where the page goes on success.
class SafeBoxPwdController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ stepIndex NOTIFY stepChanged)
    Q_PROPERTY(int pwdType READ pwdTypeIndex NOTIFY pwdTypeChanged)

public:
    static const QString kStatusKeyPrefix;  // + user id

    SafeBoxPwdController(std::optional<SafetyBoxPwdPageArgs> args, SafeBoxPwdControllerDeps deps,
                         QObject* parent = nullptr);
    ~SafeBoxPwdController() override;

    /// After the page's first frame: the status check, or the purpose of the arguments.
    void start();
    void onClose();

    [[nodiscard]] PwdStep step() const { return _step; }
    [[nodiscard]] int stepIndex() const { return int(_step); }
    [[nodiscard]] PwdType pwdType() const { return _pwdType; }
    [[nodiscard]] int pwdTypeIndex() const { return int(_pwdType); }
    /// Unknown while the status check runs (the page shows a spinner).
    [[nodiscard]] std::optional<bool> hasPassword() const { return _hasPassword; }
    [[nodiscard]] const std::optional<SafetyBoxPwdPageArgs>& args() const { return _args; }
    [[nodiscard]] QString currentHintText() const;
    /// Whether the title bar of the settings shows (a page opened from the settings).
    [[nodiscard]] bool showsTitleBar() const;

    /// Four digits typed.
    QCoro::Task<> onInputComplete(QString digits);
    void onForgetPwdTap();
    /// The shell's main page index changed: on the discovery page the digit input gets the focus
    /// back after 200 ms.
    void onAppPageChanged(int index);

Q_SIGNALS:
    void stepChanged();
    void pwdTypeChanged();
    void hasPasswordChanged();
    /// The digit input loses (false) or takes (true) the focus.
    void focusWanted(bool focus);

private:
    QCoro::Task<> checkStatus();
    QCoro::Task<> newPasswordInput(QString digits);
    QCoro::Task<> checkPasswordInput(QString digits);
    QCoro::Task<> changePasswordInput(QString digits);
    void setStep(PwdStep step);
    void setPwdType(PwdType type);
    void setHasPassword(bool has);
    void initStep();
    [[nodiscard]] QString statusKey() const;
    [[nodiscard]] bool localStatus() const;

    std::optional<SafetyBoxPwdPageArgs> _args;
    SafeBoxPwdControllerDeps _deps;
    PwdType _pwdType = PwdType::newPwd;
    PwdStep _step = PwdStep::setPassword;
    QString _firstEntry;
    QString _oldPassword;
    std::optional<bool> _hasPassword;
    std::optional<QString> _smsCode;
    bool _closed = false;
    bool _busy = false;
};

}  // namespace vorlen::safety_box
