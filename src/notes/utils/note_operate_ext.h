#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/content_bean.h"

namespace vorlen {
class Clock;
class DioManager;
}  // namespace vorlen

namespace vorlen::notes {

/// What pinning uses.
struct PinDeps {
    DioManager* api = nullptr;  // the shared client when unset
    Clock* clock = nullptr;     // the process clock when unset
};

/// Pinning and unpinning a note, locally first and then on the server.
class NoteOperateExt final {
public:
    /// 0: stored locally; 1: the server accepted it; 2: the server refused it.
    using PinCallback = std::function<void(const QList<ContentBean>& notes, int phase)>;
    using Deps = PinDeps;

    /// Pins the note after the user's highest pin (or unpins it), stores the change, reports it
    /// (phase 0), sends the edit and reports the answer (phase 1 or 2). The answer writes only the
    /// state columns, and only while the row still holds this change (its time and text). An
    /// answer that is no verdict (no answer, -1/-2, -100, 5xx) leaves the pin pending for the
    /// re-send (-2 shown as uploading); only a refusal marks it failed. The given note is not
    /// changed: callers apply the fresh notes.
    static QCoro::Task<> setTopOrCancel(ContentBean note, PinCallback callback, Deps deps = {});
};

}  // namespace vorlen::notes
