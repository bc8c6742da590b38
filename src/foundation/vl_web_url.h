#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QObject;

namespace vorlen {

class Environment;

/// In-app web pages, each a path under the current environment's web host.
enum class VLWebUrl { extractUrl };

namespace vl_web_url {

using Query = QList<std::pair<QString, QString>>;

[[nodiscard]] QString path(VLWebUrl page);
/// The web host of `env` followed by the page's path.
[[nodiscard]] QString url(VLWebUrl page, const Environment& env);
[[nodiscard]] QString url(VLWebUrl page);
/// The extraction page's URL with its query replaced by `query` (form encoding: unreserved
/// characters kept, a space as "+", everything else percent-encoded).
[[nodiscard]] QString setParamUrl(const Query& query, const Environment& env);
[[nodiscard]] QString setParamUrl(const Query& query);

/// Shows an address in the in-app web view over the window of `context`.
using WebPageOpener = std::function<void(QObject* context, const QString& url)>;
/// The application's opener of in-app web pages (none: `skipWeb` opens nothing).
void setWebPageOpener(WebPageOpener opener);
/// Opens `page` of the current environment's web host with `query` as its query (encoded as
/// `setParamUrl` does) in the in-app web view over `context`'s window; false when no opener is set.
bool skipWeb(VLWebUrl page, QObject* context, const Query& query);

}  // namespace vl_web_url

}  // namespace vorlen
