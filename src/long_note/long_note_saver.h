#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "db/note_relation_rows.h"
#include "models/content_bean.h"

namespace vorlen::notes {
class ContentController;
class SafetyBoxNoteList;
}  // namespace vorlen::notes

namespace vorlen::long_note {

/// What the main window's save of a long note uses; a null pointer skips that view.
struct LongNoteSaverDeps {
    /// The notes page while one is open: filters, the list that shows the note, the page's tags.
    std::function<notes::ContentController*()> mainVM;
    notes::SafetyBoxNoteList* safetyBox = nullptr;
    /// The safety-box key; the key the safety box handed over when empty.
    std::function<std::optional<QByteArray>()> vaultKey;
    /// The connection state; the connectivity manager's flag when empty.
    std::function<bool()> online;
};

/// Turns a long-note draft into a note in the main window: the row first (with its tag, quote
/// and file rows), then the list, then the post to the server. Notes go over HTTP only.
class LongNoteSaver final : public QObject {
    Q_OBJECT

public:
    static inline const QString kVaultFailed = QStringLiteral("加密笔记失败，请稍后重试");
    static inline const QString kWaitsForUploads = QStringLiteral("笔记内文件上传成功后自动同步多端");
    static inline const QString kUpdateFailed = QStringLiteral("更新失败");
    static inline const QString kStoreFailed = QStringLiteral("保存失败，请重试");

    explicit LongNoteSaver(LongNoteSaverDeps deps, QObject* parent = nullptr);

    /// Stores a new long note (type 9) from the draft's operations and media and posts it unless
    /// a media still waits for its upload. True once the note's row is stored.
    QCoro::Task<bool> createNote(QJsonArray ops, MediaList medias, bool isSafetyBox,
                                 std::optional<qint64> createTime);
    /// Stores the draft's content and media into `note` and posts the update. True once the
    /// row holds the new content.
    QCoro::Task<bool> updateNote(ContentBean note, QJsonArray ops, MediaList medias);

    /// The safety-box key is at hand (a vault note can be sealed and its draft opened).
    [[nodiscard]] bool hasVaultKey() const { return vaultKey().has_value(); }

    /// `current`, then every media of `previous` whose file id is not among them, marked 2.
    [[nodiscard]] static MediaList mergeMedias(const MediaList& current, const MediaList& previous);

Q_SIGNALS:
    /// A post of the note ended (tests and the list's refresh).
    void sent(const QString& uniqueId, bool ok);

private:
    [[nodiscard]] std::optional<QByteArray> vaultKey() const;
    [[nodiscard]] bool online() const;
    void showNote(const ContentBean& note, bool replace);
    QCoro::Task<> sendNewNote(ContentBean note);
    QCoro::Task<> sendUpdate(ContentBean note, QList<db::TagChange> changes);
    void settle(ContentBean& note, std::optional<qint64> sentUpdateTime, bool replace);

    LongNoteSaverDeps _deps;
};

}  // namespace vorlen::long_note
