#pragma once

#include <QPointer>

#include "foundation/file_dialog_service.h"

class QWidget;

namespace vorlen {

/// FileDialogService on QFileDialog, window-modal over the given window (or the active one).
class QtFileDialogService final : public FileDialogService {
public:
    /// `useNativeDialogs` false forces Qt's own dialog (tests, platforms without a native one).
    explicit QtFileDialogService(QWidget* window = nullptr, bool useNativeDialogs = true);

    QCoro::Task<QStringList> run(FileDialogRequest request) override;

private:
    QPointer<QWidget> _window;
    bool _useNativeDialogs = true;
};

}  // namespace vorlen
