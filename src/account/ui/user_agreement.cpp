/*
 * Shows the consent line with two links and opens the chosen page outside the program. A click
 * passes through the label's link signal to openUrl, which checks the address before handing it
 * on. Both page addresses are built from the configured web host at the time of the click.
 */
#include "account/ui/user_agreement.h"

#include "foundation/environment.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"

#include <QDesktopServices>
#include <QUrl>

namespace vorlen {

namespace {
QString staticPage(const QString& path) {
    QString host = Environment::instance().threeWebHost();
    if (host.endsWith(u'/')) {
        // Both paths begin with "/", so a host ending in one would otherwise give "//".
        host.chop(1);
    }
    return host + path;
}
}  // namespace

UserAgreement::UserAgreement(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("userAgreement"));
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<span style='color:%1'>登录即同意 </span>"
                           "<a href='agreement' style='color:%2'>《用户协议》</a>"
                           "<a href='privacy' style='color:%2'>《隐私政策》</a>")
                .arg(Theme::css(Theme::current().colors.tertiaryText),
                     Theme::css(Theme::current().colors.secondaryText)));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    // The href values are mere tokens, not addresses. QLabel leaves external links off by default
    // and emits this signal instead; a token other than "agreement" leads to the privacy page.
    connect(this, &QLabel::linkActivated, this, [](const QString& link) {
        openUrl(link == QLatin1String("agreement") ? agreementUrl() : privacyUrl());
    });
}

QString UserAgreement::agreementUrl() {
    return staticPage(QStringLiteral("/htmls/vorlenUserAgreement.html"));
}

QString UserAgreement::privacyUrl() {
    return staticPage(QStringLiteral("/htmls/vorlenPrivacyPolicy.html"));
}

void UserAgreement::openUrl(const QString& url, const std::function<bool(const QUrl&)>& opener) {
    // Strict parsing makes a malformed address invalid instead of quietly repairing it.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Local files and custom schemes stop here, as does an address without a host, and the opener
    // is not called for them.
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        ToastUtil::showErrorToast(QStringLiteral("请确认链接是否正确"));
        return;
    }
    if (!(opener ? opener(parsed) : QDesktopServices::openUrl(parsed))) {
        ToastUtil::showErrorToast(QStringLiteral("打开遇到错误"));
    }
}

}  // namespace vorlen
