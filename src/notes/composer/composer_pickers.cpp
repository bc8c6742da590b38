/*
 * Turns the coroutine file dialogs into plain calls: QCoro::waitFor runs a nested event loop until
 * the dialog's task ends, and a missing result becomes an empty value, so callers test only for
 * emptiness.
 */
#include "notes/composer/composer_pickers.h"

#include <qcoro/qcorotask.h>

#include "foundation/file_select_helper.h"
#include "notes/composer/media_files.h"

namespace vorlen::notes::composer_pickers {

QStringList pickPicturesAndVideos() {
    const QStringList extensions = media_files::imageExtensions() + media_files::videoExtensions();
    const std::optional<QStringList> picked =
        QCoro::waitFor(FileSelectHelper::onTapPickFromGallery(extensions));
    return picked.value_or(QStringList{});
}

QString pickOneFile() {
    const std::optional<QString> picked = QCoro::waitFor(FileSelectHelper::onTapPickFile());
    return picked.value_or(QString());
}

}  // namespace vorlen::notes::composer_pickers
