#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "detail/note_detail_export_handler.h"
#include "models/content_bean.h"

namespace vorlen {
class AppServices;
namespace exporting {
class ExportProgressModel;
class ExportWordService;
class QuillPdfGeneratorService;
namespace ui {
class ExportProgressOverlay;
}
}  // namespace exporting

/// The exports the notes page's card menus start ("exportPdf", "exportWord"): the local PDF and
/// the server's Word file, with the one progress panel over the page's window. The detail's export
/// menu writes through the same services.
class NotesPageExports final : public QObject, public detail::NoteExportServices {
public:
    struct Deps {
        AppServices* services = nullptr;
        /// The signed-in user's media folder (pictures of notes).
        std::function<QString()> mediaFolder;
        /// A signed storage address of an object key.
        std::function<QCoro::Task<std::optional<QString>>(QString key)> sign;
    };

    explicit NotesPageExports(Deps deps);
    ~NotesPageExports() override;

    /// The widget whose window shows the panel (the page, once built): from now on the installed
    /// model's panel and toasts stand over that window, whichever road exports.
    void setArea(QWidget* area);
    /// Puts the same panel and toasts over `window` too (a detail dialog over the home window).
    void showOver(QWidget* window) const;

    QCoro::Task<> exportPdf(ContentBean note, std::optional<int> documentType = std::nullopt) override;
    QCoro::Task<> exportWord(ContentBean note) override;
    QCoro::Task<> exportGovernmentDocument(ContentBean note) override;

    [[nodiscard]] exporting::QuillPdfGeneratorService& pdf() const { return *_pdf; }
    [[nodiscard]] exporting::ExportWordService& word() const { return *_word; }
    [[nodiscard]] exporting::ExportProgressModel& progress() const { return *_progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Puts the panel over the area's window, once the area stands in one.
    void overArea();

    Deps _deps;
    QNetworkAccessManager _network;
    std::unique_ptr<exporting::ExportProgressModel> _progress;
    std::unique_ptr<exporting::QuillPdfGeneratorService> _pdf;
    std::unique_ptr<exporting::ExportWordService> _word;
    QPointer<QWidget> _area;
    QPointer<QWidget> _overWindow;
    QPointer<exporting::ui::ExportProgressOverlay> _overlay;
};

}  // namespace vorlen
