#pragma once

#include <QList>
#include <QString>

#include <utility>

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

}  // namespace vl_web_url

}  // namespace vorlen
