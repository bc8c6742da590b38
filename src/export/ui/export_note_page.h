#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vorlen::exporting {
class ExportNoteController;

namespace ui {

/// The settings page of the export of all notes: one card with the format (the offline page,
/// the only one) and the start button.
class ExportNotePage final : public QWidget {
    Q_OBJECT

public:
    ExportNotePage(ExportNoteController* controller, std::function<void()> back, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* exportButton() const { return _start; }
    [[nodiscard]] QPushButton* formatChip() const { return _format; }

private:
    QWidget* buildExportAllSection();
    void onExportTap();

    QPointer<ExportNoteController> _controller;
    QPushButton* _format = nullptr;
    QPushButton* _start = nullptr;
};

}  // namespace ui
}  // namespace vorlen::exporting
