#pragma once

#include <QString>
#include <QStringList>

namespace vorlen::notes::composer_pickers {

/// The system's file dialog for the composers' picture buttons: several files, the picture
/// extensions followed by the video ones. Like a modal dialog it returns when the dialog closes
/// (events go on meanwhile); empty when cancelled. The count, size and one-video rules are the
/// media controller's.
[[nodiscard]] QStringList pickPicturesAndVideos();
/// The system's file dialog for one file of any type; empty when cancelled.
[[nodiscard]] QString pickOneFile();

}  // namespace vorlen::notes::composer_pickers
