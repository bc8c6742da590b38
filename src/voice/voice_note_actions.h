#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/content_bean.h"

namespace vorlen {

class DioManager;

namespace notes {
class NoteTasks;
}

/// What the voice body's AI actions use of the window.
struct VoiceNoteActionsDeps {
    /// The summary tracker that follows an accepted summary (nothing is followed without it).
    notes::NoteTasks* tasks = nullptr;
    /// Shows the changed note in its list (the notes page's item refresh).
    std::function<void(const ContentBean&)> refresh;
    /// The API client (the shared one when null).
    DioManager* client = nullptr;
};

/// The two AI actions of a voice note's body: polish of a short voice note's transcript and a
/// recording's summary run again. Each changes the note's state column in its row and refreshes
/// its card; a second tap while its request runs sends nothing.
class VoiceNoteActions final : public QObject {
    Q_OBJECT

public:
    static constexpr int kPolishSendTimeoutMs = 30'000;
    static constexpr int kPolishReceiveTimeoutMs = 120'000;

    explicit VoiceNoteActions(VoiceNoteActionsDeps deps, QObject* parent = nullptr);

    /// Starts a polish; refused while one is under way unless `force` (a forced one does not set
    /// the state again before sending). The note as it ends up.
    QCoro::Task<ContentBean> polish(ContentBean note, bool force = false);
    /// Asks the server to summarise the recording again.
    QCoro::Task<ContentBean> summary(ContentBean note);

    [[nodiscard]] bool isPolishing(const QString& uniqueId) const { return _polishing.contains(uniqueId); }
    [[nodiscard]] bool isSummarising(const QString& uniqueId) const {
        return _summarising.contains(uniqueId);
    }

private:
    /// Writes the state column, takes a newer stored text into `note` and shows it.
    void store(ContentBean& note, const char* column, qint64 value);

    VoiceNoteActionsDeps _deps;
    QSet<QString> _polishing;
    QSet<QString> _summarising;
};

}  // namespace vorlen
