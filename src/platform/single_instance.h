#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace vorlen {

class FileLock;

/// Keeps one main window per data folder: a lock file in the data folder and a local server in a
/// per-user runtime folder only the user may enter, whose path the holder leaves beside the lock.
/// The first start holds both; a later start on the same data folder, whatever its runtime
/// folder, hands its arguments to the first and is told to exit. A lock left by a killed process
/// is free again (the lock dies with it).
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static inline const QString kName = QStringLiteral("cn.ivorlen.instance_checker");
    /// Largest hand-over read; a longer one is cut off and dropped.
    static constexpr qint64 kMaxHandOverBytes = 64 * 1024;

    enum class Outcome {
        /// This process is the only one and now listens for later starts.
        First,
        /// Another instance runs and got the hand-over: exit with code 0.
        HandedOver,
        /// The check itself failed; start as a normal main window.
        Failed,
        /// Another program holds the data folder but takes no hand-over (another user's
        /// session): exit rather than share its stores.
        Busy,
    };

    /// `folder` empty: the user's runtime folder (XDG_RUNTIME_DIR), subfolder "vorlen".
    /// `dataFolder` empty: the lock lives in `folder` too.
    explicit SingleInstance(QString folder = {}, QString dataFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock or hands `arguments` over to the holder (waiting at most `timeoutMs`).
    [[nodiscard]] Outcome ensure(const QStringList& arguments, int timeoutMs = 1500);

    [[nodiscard]] const QString& folder() const { return _folder; }
    /// The per-user folder (created 0700; refused when someone else owns it or may enter it).
    [[nodiscard]] static QString userFolder();
    /// Makes `path` a folder of this user that nobody else may enter; false when it cannot be
    /// (someone else owns it, or it is not a folder).
    [[nodiscard]] static bool makePrivateFolder(const QString& path);

Q_SIGNALS:
    /// A later start handed over (its arguments are not interpreted): raise the window.
    void handedOver();

private:
    void listen();
    void readHandOver();
    /// Where the holder listens: its note beside the lock, else this start's own socket path.
    [[nodiscard]] QString holderSocket(const QString& own) const;

    QString _folder;
    QString _dataFolder;
    std::unique_ptr<FileLock> _lock;
    QLocalServer* _server = nullptr;
};

}  // namespace vorlen
