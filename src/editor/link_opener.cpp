/*
 * Turns a link's text into a web address and passes it to a replaceable opener, or shows a toast
 * when the address is unusable.
 */
#include "editor/link_opener.h"

#include "foundation/toast_util.h"

#include <QDesktopServices>

namespace vorlen::editor {

namespace {

class SystemLinkOpener final : public LinkOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

// Not owned: an installed opener must stay alive until replaced, and null brings back the system
// one.
LinkOpener* g_opener = nullptr;

}  // namespace

LinkOpener& LinkOpener::instance() {
    static SystemLinkOpener system;
    return g_opener ? *g_opener : system;
}

void LinkOpener::setInstance(LinkOpener* opener) {
    g_opener = opener;
}

QString LinkOpener::ensureValidUrl(const QString& linkText) {
    if (linkText.startsWith(QLatin1String("http://")) || linkText.startsWith(QLatin1String("https://"))) {
        return linkText;
    }
    return QStringLiteral("https://") + linkText;
}

bool LinkOpener::openLink(const QString& linkText) {
    // Strict parsing makes a stray space in the path invalid, where tolerant mode would encode it.
    const QUrl url(ensureValidUrl(linkText), QUrl::StrictMode);
    // Only web addresses go to the system opener.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        ToastUtil::showWaringToast(QStringLiteral("网址错误"));
        return false;
    }
    instance().open(url);
    return true;
}

}  // namespace vorlen::editor
