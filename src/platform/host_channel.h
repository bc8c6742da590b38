#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace vorlen {

/// The host's own method channel "cn.ivorlen.plugin", answered in this process: the computer's
/// identifier, the primary screen's logical size, the files on the clipboard, and a signal when
/// the session is locked.
class HostChannel final : public QObject {
    Q_OBJECT

public:
    static inline const QString kName = QStringLiteral("cn.ivorlen.plugin");

    explicit HostChannel(QObject* parent = nullptr);
    ~HostChannel() override;

    /// The answer of `method`; none (and a logged error) for a method the host does not know.
    ///  "getMacAddress" -> text identifying this computer for this user's data ("" when none),
    ///  "getScreenSize" -> {"width", "height"} in logical pixels,
    ///  "readFileFromClipboard" -> the clipboard's local file paths.
    [[nodiscard]] std::optional<QVariant> sendNativeData(const QString& method,
                                                         const QVariant& argument = {});

    /// Starts listening for the desktop's screen-saver lock; false when no session bus offers it.
    bool watchSessionLock();

Q_SIGNALS:
    /// "onSessionLock": the computer was locked.
    void onSessionLock();

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
};

}  // namespace vorlen
