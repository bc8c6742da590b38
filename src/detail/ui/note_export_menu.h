#pragma once

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include "detail/note_detail_export_handler.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::detail::ui {

/// The menu of the detail's export button: the source chips (a media note's summary or its
/// transcript) and one row per format.
class NoteExportMenuPanel final : public QFrame {
    Q_OBJECT

public:
    NoteExportMenuPanel(NoteDetailLogic* logic, DioManager* api, NoteExportServices* services,
                        QWidget* parent = nullptr);

    [[nodiscard]] NoteExportMenuSource selectedSource() const { return _source; }

private:
    void setSource(NoteExportMenuSource source);
    void run(int row);

    QPointer<NoteDetailLogic> _logic;
    NoteDetailExportHandler _handler;
    NoteExportMenuSource _source = NoteExportMenuSource::summary;
    bool _showSources = false;
    QPushButton* _summaryChip = nullptr;
    QPushButton* _transcriptChip = nullptr;
};

/// "导出" in the detail's header; a press opens the menu with the summary chosen.
class NoteHeaderExportButton final : public QPushButton {
    Q_OBJECT

public:
    NoteHeaderExportButton(NoteDetailLogic* logic, DioManager* api, NoteExportServices* services,
                           QWidget* parent = nullptr);

    [[nodiscard]] NoteExportMenuPanel* menu() const { return _menu; }
    void toggleMenu();

private:
    QPointer<NoteDetailLogic> _logic;
    DioManager* _api;
    NoteExportServices* _services;
    QPointer<NoteExportMenuPanel> _menu;
};

}  // namespace vorlen::detail::ui
