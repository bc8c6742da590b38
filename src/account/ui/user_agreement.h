#pragma once

#include <QLabel>

namespace vorlen {

/// "登录即同意 《用户协议》《隐私政策》": the two pages open in the system browser.
class UserAgreement final : public QLabel {
    Q_OBJECT

public:
    explicit UserAgreement(QWidget* parent = nullptr);

    /// Opens an http or https address in the system browser; anything else is refused with a toast.
    static void openUrl(const QString& url);
    [[nodiscard]] static QString agreementUrl();
    [[nodiscard]] static QString privacyUrl();
};

}  // namespace vorlen
