#pragma once

#include <QString>

#include <memory>

namespace vorlen::db {

/// The signed-in user as the store scopes its rows: the id as text (upper-case tables) and
/// as a number (themes and links). The account subsystem may install one; without it the
/// models' CurrentUserProvider is read. Nobody signed in gives empty text and 0.
class DbCurrentUser {
public:
    virtual ~DbCurrentUser() = default;
    [[nodiscard]] virtual QString userId() const = 0;
    [[nodiscard]] virtual qint64 numericId() const = 0;

    /// Installs the process's source (nullptr for nobody signed in).
    static void install(std::shared_ptr<DbCurrentUser> source);
    [[nodiscard]] static QString currentUserId();
    [[nodiscard]] static qint64 currentNumericId();

    /// While it lives, the calling thread's store user is this one: a reader's worker thread
    /// reads for the user its work was handed over for, never the signed-in record itself.
    class ReadingFor final {
    public:
        ReadingFor(QString userId, qint64 numericId);
        ~ReadingFor();
        ReadingFor(const ReadingFor&) = delete;
        ReadingFor& operator=(const ReadingFor&) = delete;

    private:
        friend class DbCurrentUser;
        QString _userId;
        qint64 _numericId = 0;
        const ReadingFor* _outer = nullptr;
    };
};

/// A fixed user, for tests and tools.
class FixedDbUser final : public DbCurrentUser {
public:
    FixedDbUser(QString userId, qint64 numericId) : _userId(std::move(userId)), _numericId(numericId) {}
    [[nodiscard]] QString userId() const override { return _userId; }
    [[nodiscard]] qint64 numericId() const override { return _numericId; }

private:
    QString _userId;
    qint64 _numericId = 0;
};

}  // namespace vorlen::db
