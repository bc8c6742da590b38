#pragma once

#include <QString>

namespace vorlen {

/// What the models need of the signed-in user. The account subsystem implements it and
/// installs one process-wide instance; with none installed every value is the empty text.
class CurrentUserProvider {
public:
    virtual ~CurrentUserProvider() = default;

    /// The signed-in user's id ("" when nobody is signed in).
    [[nodiscard]] virtual QString userId() const = 0;
    /// The suffix every new note and attachment id carries ("" when none).
    [[nodiscard]] virtual QString nameSpace() const = 0;
    /// The user id as the key-value store keeps it under "userId" ("" when missing).
    [[nodiscard]] virtual QString storedUserId() const = 0;

    /// The installed provider, or nullptr.
    [[nodiscard]] static CurrentUserProvider* instance();
    /// Installs `provider` (nullptr removes it); the caller keeps ownership.
    static void setInstance(CurrentUserProvider* provider);

    [[nodiscard]] static QString currentUserId();
    [[nodiscard]] static QString currentNameSpace();
    [[nodiscard]] static QString currentStoredUserId();
};

}  // namespace vorlen
