/*
 * Builds the addresses of in-app web pages and hands them to an opener installed by the
 * application. url() joins host and path, withQuery() swaps the query, and skipWeb() passes the
 * result on.
 */
#include "foundation/vl_web_url.h"

#include <QUrl>

#include "foundation/environment.h"

namespace vorlen::vl_web_url {

namespace {

QString encodeComponent(const QString& text) {
    QByteArray encoded = QUrl::toPercentEncoding(text);
    // A literal plus is already "%2B" here, so a plus in the result can only mean a space: "a b+c"
    // becomes "a+b%2Bc".
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

/// The page's address of `env` without its query, then `query`.
QString withQuery(VLWebUrl page, const Query& query, const Environment& env) {
    QString base = url(page, env);
    // Cuts at the first "?"; when there is none, indexOf() gives -1 and the whole address is kept.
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

WebPageOpener& opener() {
    // A function-local static is built on first use, so it is ready however early a caller sets
    // it.
    static WebPageOpener open;
    return open;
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
    return withQuery(VLWebUrl::extractUrl, query, env);
}

QString setParamUrl(const Query& query) {
    return setParamUrl(query, Environment::instance());
}

void setWebPageOpener(WebPageOpener open) {
    opener() = std::move(open);
}

bool skipWeb(VLWebUrl page, QObject* context, const Query& query) {
    if (!opener()) {
        return false;
    }
    opener()(context, withQuery(page, query, Environment::instance()));
    return true;
}

}  // namespace vorlen::vl_web_url
