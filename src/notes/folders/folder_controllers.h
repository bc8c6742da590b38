#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "notes/folders/folder_vivar_controller.h"

namespace vorlen {

class EventBus;
class FolderNotesSink;
class ToastNotifier;

/// Where the window keeps its page controllers by name (the shell's registry implements it);
/// sign-out removes them by these names.
class PageControllerSink {
public:
    virtual ~PageControllerSink() = default;
    /// Takes `controller` under `name`, replacing one of the same name.
    virtual void put(const QString& name, std::unique_ptr<QObject> controller) = 0;
};

/// The names the folder controllers are kept under.
inline const QStringList kFolderControllerNames{QStringLiteral("FolderVivarController"),
                                                QStringLiteral("FolderSectionController"),
                                                QStringLiteral("FolderDragDropController")};

/// Builds and starts the tree, section and drag controllers and hands them to `sink`. The tree
/// controller is parent of the other two, so removing it removes them as well.
void registerFolderControllers(PageControllerSink& sink, FolderVivarDeps deps, EventBus& bus,
                               ToastNotifier* toasts);

}  // namespace vorlen
