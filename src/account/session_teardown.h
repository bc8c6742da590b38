#pragma once

#include <QString>
#include <QStringList>

namespace vorlen {

/// The route stack of the window as the sign-out needs it; the shell implements it.
class AppNavigator {
public:
    virtual ~AppNavigator() = default;
    [[nodiscard]] virtual QString currentRoute() const = 0;
    /// Replaces the whole stack with `route` ("/login", "/home").
    virtual void replaceAll(const QString& route) = 0;
    /// Removes the named page controllers that are registered, with force, in this order.
    virtual void removePageControllers(const QStringList& names) = 0;
};

/// What the sign-out stops or forgets in other subsystems; each owner implements its part.
class SessionTeardown {
public:
    virtual ~SessionTeardown() = default;
    virtual void lockSafetyBox() = 0;
    virtual void cancelMindMapExports() = 0;
    /// Forgets the cached object-storage credentials.
    virtual void clearStorageCredentials() = 0;
    virtual void forgetUserConfig() = 0;
    virtual void forgetBookCovers() = 0;
    virtual void resetQuestionnaireShown() = 0;
    /// Closes the note-sync socket and stops the notification client, without waiting.
    virtual void closeSockets() = 0;
    /// Closes the long-note window.
    virtual void closeLongNoteWindow() = 0;
};

}  // namespace vorlen
