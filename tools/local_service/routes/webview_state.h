#pragma once

#include <QJsonObject>
#include <QList>

namespace vorlen::local {

/// What the service's web pages were told by the application that showed them.
struct WebViewState {
    /// Every report the link extraction page posted once the application's bridge had answered
    /// it (the user, device and theme it was given, never the token), oldest first.
    QList<QJsonObject> pageReports;
};

}  // namespace vorlen::local
