#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen {

/// The result of the content check of a note before it is shared; a non-empty `message` is a
/// finding of the check.
struct AuthenticateViolationsBean final {
    std::optional<QString> type;
    std::optional<QString> word;
    std::optional<QString> imageName;
    std::optional<QString> sensitiveTips;
    std::optional<QString> message;

    /// Reads the five keys in order; a key of another kind ends the reading there (logged),
    /// keeping the keys read before it. Always gives a result.
    [[nodiscard]] static AuthenticateViolationsBean toModel(const QJsonValue& value);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] bool hasFinding() const { return message && !message->isEmpty(); }

    bool operator==(const AuthenticateViolationsBean&) const = default;
};

/// The phone sign-in request.
struct LoginParamsModel final {
    QString phone;
    QString smsCode;
    QString source;  // always empty
    QString osVersion;
    QString dpi;  // display description from the screen size and scale

    /// Sorted by key: "Source", "dpi", "os_version", "phone", "sms_code".
    [[nodiscard]] QJsonObject toParams() const;
};

/// An entry of the navigation rail.
struct MenuMeta final {
    QString title;
    QString route;
    QString icon;
    QString activeIcon;
};

/// Title and icon of a list-filter entry, by the filter value's position in the notes page's
/// filter enumeration.
struct ConetentMenuMeta final {
    int position = 0;
    QString title;
    QString icon;

    /// Nothing for the positions that have neither title nor icon (9, 10, 11) or are unknown.
    [[nodiscard]] static std::optional<ConetentMenuMeta> forPosition(int position);
};

}  // namespace vorlen
