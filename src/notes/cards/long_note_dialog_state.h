#pragma once

#include <QObject>

#include <functional>

namespace vorlen::notes::cards {

/// Whether the long-note edit dialog is open: while it is, Enter in any composer is a line break
/// (the composer's `CustomQuillController::Options::longNoteDialogOpen` reads `isOpenFunction`).
class LongNoteDialogState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool isOpen() const { return _open; }
    void setOpen(bool open) {
        if (_open != open) {
            _open = open;
            Q_EMIT openChanged();
        }
    }
    /// The flag as the editor's option reads it.
    [[nodiscard]] std::function<bool()> isOpenFunction() const {
        return [this] { return _open; };
    }

Q_SIGNALS:
    void openChanged();

private:
    bool _open = false;
};

}  // namespace vorlen::notes::cards
