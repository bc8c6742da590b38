#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/enums.h"
#include "models/content_bean.h"
#include "models/operate_group.h"

namespace vorlen {

class DioManager;
class SocketManagerUtil;

namespace editor {
class AudioPlayback;
struct AudioPlayInfo;
}  // namespace editor

/// "ArchivePageEnum." + the value's name: the registry name of that list's controller.
[[nodiscard]] QString archivePageTag(ArchivePageEnum type);

/// What one list of the recycle page uses of the window.
struct RecycleContentDeps {
    SocketManagerUtil* socket = nullptr;
    DioManager* api = nullptr;
    std::function<bool()> online;
    /// The server's clock in whole seconds (the local clock corrected by the service's "Date").
    std::function<qint64()> serverNowSeconds;
    /// Asks the main notes page to reload (a note came back to it or left it).
    std::function<void()> refreshMainPage;
    /// Clears the archive flag of one note on the server and locally (the notes page's batch
    /// archive change); the callback gets the outcome.
    std::function<void(const QStringList& uniqueIds, std::function<void(bool)> done)> cancelArchive;
    /// The window's shared audio player; none: voice rows do not play.
    editor::AudioPlayback* audio = nullptr;
    /// The signed address of an object key (empty when none can be made).
    std::function<QCoro::Task<QString>(QString objectKey)> signUrl;
};

/// One list of the recycle page: the archive, or the recycle bin of the last 30 days. It loads
/// the local rows, pulls the archive once, purges the expired bin notes for good and carries out
/// the rows' operations; it keeps the play state of its voice rows.
class RecycleContentController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY notesChanged)
    Q_PROPERTY(QString remainingTime READ remainingTime NOTIFY remainingTimeChanged)

public:
    static constexpr int kPageSize = 299;
    static constexpr qint64 kPullAlignTime = 1711334255;
    static constexpr qint64 kRecycleWindowSeconds = 30LL * 24 * 3600;
    static constexpr qint64 kBatchTimeoutMs = 3000;

    RecycleContentController(ArchivePageEnum type, RecycleContentDeps deps, QObject* parent = nullptr);
    ~RecycleContentController() override;

    [[nodiscard]] ArchivePageEnum pageType() const { return _type; }
    [[nodiscard]] const QList<ContentBean>& notes() const { return _notes; }
    [[nodiscard]] int count() const { return static_cast<int>(_notes.size()); }
    [[nodiscard]] const QString& remainingTime() const { return _remainingText; }
    [[nodiscard]] const QList<OperateGroup>& menuGroups() const { return _menu; }
    /// The audio id of the row that plays (empty when none).
    [[nodiscard]] QString playingAudioId() const;
    [[nodiscard]] bool isPlaying(const ContentBean& note) const;
    /// The cut-off of the bin: the server's now minus 30 days, whole seconds.
    [[nodiscard]] qint64 recycleCutoff() const;

    /// Builds the menu; the bin purges and reloads, the archive pulls and reloads.
    void onInit();
    /// Stops the player and lets go of the registry's records.
    void onClose();
    /// Stops what a row of this list plays (the page is no longer shown).
    void stopAudio();

    void initLocationData();
    QCoro::Task<> getArchiveNoteList();
    /// Purges the bin's expired notes (the bin only).
    void clearData();
    /// Deletes the notes for good on the server ("batch_delete_block"), then locally on 200.
    void batchDel(const QStringList& uniqueIds);
    void deleteDataFromList(const QStringList& ids);
    QCoro::Task<> refreshMore();
    /// Runs the menu entry `value` ("deleteDB", "resset", "delete", "cancelArchive") for `note`.
    void contentOperation(const ContentBean& note, const QString& value);
    QCoro::Task<> noteOperation(ContentBean note, int status);
    QCoro::Task<> blockDel(ContentBean note);
    /// The voice rows' play and pause.
    QCoro::Task<> playVoice(ContentBean note, qint64 fallbackSeconds);

    /// A note's id for requests: its id, else its unique id.
    [[nodiscard]] static QString noteId(const ContentBean& note);
    /// The first attachment's file id, else the unique id.
    [[nodiscard]] static QString audioIdOf(const ContentBean& note);

Q_SIGNALS:
    /// The shown notes changed (their number is the tab's count).
    void notesChanged();
    /// One row's look changed (play state), by the note's unique id.
    void rowChanged(const QString& uniqueId);
    void remainingTimeChanged();
    /// A purge, pull or operation finished its work (tests and the page wait on it).
    void settled();

private:
    void onAudioStateChanged(const editor::AudioPlayInfo& info);
    void setRemaining(qint64 seconds);
    void unmarkPlaying();
    [[nodiscard]] bool online() const;
    [[nodiscard]] ContentBean* shownByAudioId(const QString& audioId);

    ArchivePageEnum _type;
    RecycleContentDeps _deps;
    int _page = 1;
    QList<ContentBean> _notes;
    std::optional<ContentBean> _playing;
    QString _remainingText = QStringLiteral("00:00:00");
    qint64 _remaining = 0;
    bool _loading = false;
    bool _closed = false;
    QList<OperateGroup> _menu;
};

}  // namespace vorlen
