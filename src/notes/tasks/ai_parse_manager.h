#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "controls/media/ai_parse_tracker.h"
#include "foundation/remote_log/point_action_type.h"
#include "models/content_bean.h"
#include "models/sync_ai_parse_model.h"

namespace vorlen {
class DioManager;
class SocketManagerUtil;
}  // namespace vorlen

namespace vorlen::notes {

/// What the file transcription tracker uses.
struct AiParseDeps {
    DioManager* api = nullptr;            // the shared client when unset
    SocketManagerUtil* socket = nullptr;  // the sync socket; without it a task never confirms
    /// Stores a changed note and shows it on the notes page (and the detail pages) when the page
    /// is there; the tracker stores the note itself when unset.
    std::function<void(const ContentBean&)> showNote;
    /// Opens a note whose attachment is transcribed (the note detail's dialog).
    std::function<void(const ContentBean&)> openDetail;
    std::function<void(const QString&)> toast;       // the warning toast when unset
    std::function<void(PointActionType)> sendPoint;  // the usage sender when unset
};

/// Starts the server's transcription of a note's audio or video file and carries its state
/// ("embedding_status" of the first attachment: 0 asked, 1 running, 2 done, 3 failed) into the
/// store, the notes list and the media block that shows it.
class AiParseManager final : public QObject, public controls::AiParseTracker {
    Q_OBJECT

public:
    /// A parse info (none when the task was refused) and the note.
    using PageCallback = std::function<void(const std::optional<SyncAiParseModel>&, const ContentBean&)>;

    explicit AiParseManager(AiParseDeps deps, QObject* parent = nullptr);

    /// Asks the server to transcribe the attachment; `upCallback` hears the socket's answer. A
    /// second start while this attachment's task is being created is ignored.
    QCoro::Task<> startTask(ContentBean note, Media attachment, PageCallback upCallback = {});
    /// A pushed "video_parse_info": the stored note's attachment takes its state.
    void syncVideoParseInfo(const SyncAiParseModel& info);
    void syncVideoParseInfo(const QJsonObject& payload);

    /// "file_long" of a duration: "mm:ss", or "h:mm:ss" from one hour (hours modulo 24).
    [[nodiscard]] static QString videoDurationStr(std::optional<qint64> seconds);
    /// The note's callback key: its unique id and its first attachment's file id.
    [[nodiscard]] static QString keyOf(const ContentBean& note);

    // controls::AiParseTracker
    void addTaskNotify(const ContentBean& note, QObject* owner, Callback callback) override;
    void clearTaskNotify(const ContentBean& note, QObject* owner) override;
    void clickParseTask(ContentBean& note,
                        std::function<void(const std::optional<controls::AiParseReport>&)> update) override;

Q_SIGNALS:
    /// A task's start ended (refused, or the socket answered).
    void taskSettled(const QString& key);

private:
    struct Registration {
        QPointer<QObject> owner;
        Callback callback;
    };
    void setStatus(ContentBean& note, std::optional<qint64> status);
    void store(const ContentBean& note);
    void show(const ContentBean& note);
    void notifyPage(const std::optional<SyncAiParseModel>& info, const ContentBean& note);
    void sendReported(const ContentBean& note, std::optional<qint64> status);
    void onSocketAnswer(ContentBean note, const QString& key, int code, const QString& content,
                        const PageCallback& upCallback);
    void toast(const QString& text) const;

    AiParseDeps _deps;
    QHash<QString, Registration> _pages;
    QSet<QString> _creating;
};

}  // namespace vorlen::notes
