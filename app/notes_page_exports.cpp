/*
 * Runs the PDF and Word exports of notes and keeps their progress overlay on the window that holds
 * the notes area. Both services share one signer and one network manager, and their progress model
 * is published through ProgressDialogHelper. setArea starts watching the area, and the overlay
 * follows when the area lands in another window.
 */
#include "app/notes_page_exports.h"

#include <QEvent>

#include "export/export_word_service.h"
#include "export/progress_dialog_helper.h"
#include "export/quill_pdf_generator_service.h"
#include "export/ui/export_progress_overlay.h"
#include "foundation/http/dio_manager.h"
#include "shell/app_services.h"

namespace vorlen {

NotesPageExports::NotesPageExports(Deps deps)
    : _deps(std::move(deps)),
      _progress(std::make_unique<exporting::ExportProgressModel>(_deps.services ? &_deps.services->clock()
                                                                                : nullptr)) {
    exporting::ProgressDialogHelper::setModel(_progress.get());
    exporting::QuillPdfGeneratorDeps pdf;
    pdf.images.sign = _deps.sign;
    pdf.images.network = &_network;
    _pdf = std::make_unique<exporting::QuillPdfGeneratorService>(std::move(pdf));
    exporting::ExportWordDeps word;
    // Without services the Word export gets a null client, as the progress model gets a null
    // clock.
    word.client = _deps.services ? &_deps.services->apiClient() : nullptr;
    word.sign = _deps.sign;
    word.network = &_network;
    _word = std::make_unique<exporting::ExportWordService>(std::move(word));
}

NotesPageExports::~NotesPageExports() {
    // Another instance may have published its own model since; that one is left in place.
    if (exporting::ProgressDialogHelper::model() == _progress.get()) {
        exporting::ProgressDialogHelper::setModel(nullptr);
    }
    // The overlay draws from the progress model, so it must go before the members are destroyed.
    delete _overlay.data();
}

void NotesPageExports::setArea(QWidget* area) {
    if (_area) {
        _area->removeEventFilter(this);
    }
    _area = area;
    if (_area) {
        // The page is built before it is placed in the home window.
        _area->installEventFilter(this);
    }
    // Covers an area that already stands in a window; with a null area this does nothing.
    overArea();
}

void NotesPageExports::showOver(QWidget* window) const {
    // Skipped once another model has been published, since this overlay would then show the wrong
    // progress.
    if (window && exporting::ProgressDialogHelper::model() == _progress.get()) {
        exporting::ui::ExportProgressOverlay::over(_progress.get(), window);
    }
}

bool NotesPageExports::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _area && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        // Later: the window may be showing or moving its children right now.
        QMetaObject::invokeMethod(this, &NotesPageExports::overArea, Qt::QueuedConnection);
    }
    // The event is just observed and still reaches the area.
    return QObject::eventFilter(watched, event);
}

void NotesPageExports::overArea() {
    QWidget* window = _area ? _area->window() : nullptr;
    // A widget without a parent is its own window, so an area not yet placed is skipped until a
    // later event. An unchanged window keeps its overlay, so repeated Show events cost nothing.
    if (!window || window == _area || window == _overWindow) {
        return;
    }
    delete _overlay.data();
    _overWindow = window;
    _overlay = exporting::ui::ExportProgressOverlay::over(_progress.get(), window);
}

QCoro::Task<> NotesPageExports::exportPdf(ContentBean note, std::optional<int> documentType) {
    // The media folder is the signed-in user's at the moment of the export.
    _pdf->setMediaFolder(_deps.mediaFolder ? _deps.mediaFolder() : QString());
    auto exporting = _pdf->exportPdf(std::move(note), documentType);
    co_await exporting;
}

QCoro::Task<> NotesPageExports::exportWord(ContentBean note) {
    auto exporting = _word->exportWord(std::move(note));
    co_await exporting;
}

QCoro::Task<> NotesPageExports::exportGovernmentDocument(ContentBean note) {
    auto exporting = _word->exportGovernmentDocument(std::move(note));
    co_await exporting;
}

}  // namespace vorlen
