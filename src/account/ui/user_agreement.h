#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

namespace vorlen {

/// "登录即同意 《用户协议》《隐私政策》": the two pages open in the system browser.
class UserAgreement final : public QLabel {
    Q_OBJECT

public:
    explicit UserAgreement(QWidget* parent = nullptr);

    /// Opens an http or https address with `opener` (the system browser when none); anything
    /// else is refused with a toast, as is an address the opener could not open.
    static void openUrl(const QString& url, const std::function<bool(const QUrl&)>& opener = {});
    [[nodiscard]] static QString agreementUrl();
    [[nodiscard]] static QString privacyUrl();
};

}  // namespace vorlen
