#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "models/content_bean.h"

namespace vorlen::safety_box {

/// A page of box notes after decryption, in the input order.
struct DecryptedPage {
    QList<ContentBean> notes;
    /// Unique ids of the notes (or append records) whose sealed content did not open.
    QSet<QString> undecryptable;
};

/// Turns sealed box notes into shown notes: opens content and attachments (one nonce per note),
/// parses their JSON and repairs entries of the wrong shape, one log line per repair. Pure
/// functions of their input, so they run on the calling thread or on the pool alike.
class BoxNoteDecryption final {
public:
    BoxNoteDecryption() = delete;

    /// Pages carrying more ciphertext than this are decrypted on the pool.
    static constexpr qint64 kPoolThreshold = 0x8000;
    /// The text a note that does not open shows in place of its content.
    static const QString kUndecryptableText;

    /// Decrypts the notes one after the other; `executor` names the thread in the timing line.
    [[nodiscard]] static DecryptedPage decryptNoteList(
        QList<ContentBean> notes, const QByteArray& key,
        const QString& executor = QStringLiteral("unknown isolate"));
    /// Decrypts on the pool when the page is larger than `kPoolThreshold`, else here.
    [[nodiscard]] static QCoro::Task<DecryptedPage> decryptPage(QList<ContentBean> notes, QByteArray key);
    /// One note, always on the pool (list updates).
    [[nodiscard]] static QCoro::Task<DecryptedPage> decryptOnPool(QList<ContentBean> notes, QByteArray key);
    /// Decrypts one note in place; adds the ids that did not open to `undecryptable`.
    static ContentBean decryptFromModel(ContentBean note, const QByteArray& key,
                                        QSet<QString>* undecryptable);
    /// Characters of sealed content and attachments, append records included.
    [[nodiscard]] static qint64 encryptedPayloadSize(const QList<ContentBean>& notes);

    [[nodiscard]] static ContentList decodeContentItems(const std::optional<QString>& plain,
                                                        const QString& noteId);
    [[nodiscard]] static MediaList decodeMediaItems(const std::optional<QString>& plain,
                                                    const QString& noteId);
};

}  // namespace vorlen::safety_box
