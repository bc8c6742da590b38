#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::local {

/// The settings endpoints' state: the feedback received, the released versions listed, and the
/// user profiles the sync socket's "update_user_info" changed, and each user's hot words.
struct SettingsState {
    /// Every "/v1/feedback" body, oldest first.
    QList<QJsonObject> feedback;
    /// An answer code other than 200 for "/v1/feedback" (with `feedbackMessage`).
    int feedbackCode = 200;
    QString feedbackMessage;
    /// The data "/v1/sys/version/list" answers: objects with "version", "change_blog" and "date".
    QJsonArray versions;
    /// By user (as the coherent state names users): the profile fields "update_user_info" set
    /// ("name", "avatar").
    QHash<QString, QJsonObject> profiles;
    /// Every "update_user_info" request body, oldest first.
    QList<QJsonObject> profileUpdates;

    /// By user: the hot words in the order last saved.
    QHash<QString, QStringList> hotWords;
    /// Every "/v1/hotword" body, oldest first (refused ones too).
    QList<QJsonObject> hotWordSaves;
    /// An answer code other than 200 for "/v1/hotword" (with `hotWordSaveMessage`), and for
    /// "/v1/hotword/user".
    int hotWordSaveCode = 200;
    QString hotWordSaveMessage;
    int hotWordLoadCode = 200;
};

}  // namespace vorlen::local
