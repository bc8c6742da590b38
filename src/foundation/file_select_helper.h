#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

/// Choosing and saving files through the installed FileDialogService. Every operation gives
/// plain paths and turns cancellation and every error (no service, a vanished file, an
/// exception) into a missing result, so callers only test for that.
class FileSelectHelper final {
public:
    /// Asks whether an existing file may be replaced: true (replace), false (cancel), nothing
    /// when closed otherwise. The shared controls install the file-exists dialog here.
    using ExistPrompt = std::function<QCoro::Task<std::optional<bool>>(QString fileName)>;

    static inline const QString kSaveAsTitle = QStringLiteral("另存为");
    /// Extensions offered when the gallery is opened without a list of its own.
    static inline const QStringList kImageExtensions{QStringLiteral("png"),  QStringLiteral("jpg"),
                                                     QStringLiteral("jpeg"), QStringLiteral("gif"),
                                                     QStringLiteral("bmp"),  QStringLiteral("webp")};

    /// One existing file, filtered to `allowedExtensions` (without dot) when not empty.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> onTapPickFile(
        QStringList allowedExtensions = {});
    /// Images, or the given extensions when the list is not empty; several when `allowMultiple`.
    [[nodiscard]] static QCoro::Task<std::optional<QStringList>> onTapPickFromGallery(
        QStringList extensions, bool allowMultiple = true);
    /// A folder to save into.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> onSaveFile();
    /// A target path under `suggestedName` ("另存为"); the file is not created here.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> onSaveFilePath(QString suggestedName);
    /// The file-exists question for `fileName`; nothing when no prompt is installed.
    [[nodiscard]] static QCoro::Task<std::optional<bool>> showExistDialog(QString fileName);

    static void setExistPrompt(ExistPrompt prompt);

    /// "*.a *.b" for extensions given with or without their dot; empty for an empty list.
    [[nodiscard]] static QString nameFilter(const QStringList& extensions);
};

}  // namespace vorlen
