#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "foundation/result.h"

namespace vorlen {

/// The three kinds of process the one executable runs as, fixed for the life of the process.
enum class ProcessKind {
    MainWindow,
    LongNoteWindow,
    ImagePreviewWindow,
};

/// What the command line says about this process.
struct LaunchArgs {
    static inline const QString kMultiWindow = QStringLiteral("multi_window");
    static inline const QString kWindowTypeKey = QStringLiteral("windowType");
    static inline const QString kLongNoteInput = QStringLiteral("longNoteInput");

    ProcessKind kind = ProcessKind::MainWindow;
    /// This process's window id; none in the main window.
    std::optional<qint64> windowId;
    /// The sub-window's arguments ("windowType" picks the kind); empty in the main window.
    QJsonObject windowArgs;
    /// The main window's arguments as given; never interpreted.
    QStringList rest;

    [[nodiscard]] bool isSubWindow() const { return kind != ProcessKind::MainWindow; }

    /// `arguments` without the program name. A first argument other than "multi_window" (or
    /// none) is the main window; a sub-window needs a positive decimal id and, third, a JSON
    /// object text (empty text: an empty object). Anything else is an error.
    [[nodiscard]] static Result<LaunchArgs> parse(const QStringList& arguments);
};

}  // namespace vorlen
