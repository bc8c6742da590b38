#include "foundation/vl_web_url.h"

#include <QUrl>

#include "foundation/environment.h"

namespace vorlen::vl_web_url {

namespace {

QString encodeComponent(const QString& text) {
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

}  // namespace

QString path(VLWebUrl page) {
    switch (page) {
        case VLWebUrl::extractUrl:
            return QStringLiteral("desktop/thirdPartyVideoContainer");
    }
    return {};
}

QString url(VLWebUrl page, const Environment& env) {
    return env.threeWebHost() + path(page);
}

QString url(VLWebUrl page) {
    return url(page, Environment::instance());
}

QString setParamUrl(const Query& query, const Environment& env) {
    QString base = url(VLWebUrl::extractUrl, env);
    base = base.left(base.indexOf(QLatin1Char('?')) < 0 ? base.size() : base.indexOf(QLatin1Char('?')));
    if (query.isEmpty()) {
        return base;
    }
    QStringList parts;
    for (const auto& [key, value] : query) {
        parts << encodeComponent(key) + QLatin1Char('=') + encodeComponent(value);
    }
    return base + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

QString setParamUrl(const Query& query) {
    return setParamUrl(query, Environment::instance());
}

}  // namespace vorlen::vl_web_url
