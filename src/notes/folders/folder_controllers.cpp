/*
 * Builds the tree controller with the section and drag controllers as its children, starts them,
 * and registers all three by name with the sink.
 */
#include "notes/folders/folder_controllers.h"

#include <QPointer>

#include "foundation/event_bus.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/folder_section_controller.h"

namespace vorlen {

namespace {

/// A name's entry that does not own its controller (the tree controller does).
class Alias final : public QObject {
public:
    // Destroying the entry deletes its target if that still lives. The QPointer becomes null when
    // the tree deletes its child first, so the target is deleted once in either order.
    explicit Alias(QObject* target) : _target(target) {}
    ~Alias() override { delete _target.data(); }

private:
    QPointer<QObject> _target;
};

}  // namespace

void registerFolderControllers(PageControllerSink& sink, FolderVivarDeps deps, EventBus& bus,
                               ToastNotifier* toasts) {
    // Read before std::move(deps) below, which may leave these members empty.
    FolderNotesSink* notes = deps.notes;
    Clock& clock = deps.clock;
    const bool storeCounts = static_cast<bool>(deps.noteCounts);
    auto tree = std::make_unique<FolderVivarController>(std::move(deps));
    auto* section = new FolderSectionController(*tree, notes, toasts, bus, tree.get());
    auto* drag = new FolderDragDropController(*tree, clock, toasts, tree.get());
    tree->start();
    if (storeCounts) {
        tree->followNoteChanges(bus);
    }
    section->start();
    sink.put(kFolderControllerNames[0], std::move(tree));
    sink.put(kFolderControllerNames[1], std::make_unique<Alias>(section));
    sink.put(kFolderControllerNames[2], std::make_unique<Alias>(drag));
}

}  // namespace vorlen
