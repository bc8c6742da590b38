#include "notes/pulled_page_store.h"

#include <QList>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <optional>

#include "db/db_manager.h"
#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
#include "db/store_writer.h"
#include "db/typed/note_helper.h"
#include "db/typed/vl_database.h"
#include "foundation/local_log.h"
#include "notes/content_data_utils.h"

namespace vorlen::notes {
namespace {

using Item = vl_block_list::VlBlockList::VlBlockItem;

struct Decoded {
    bool page = false;  // code 100 with notes
    qint64 maxUpdateTime = 0;
    QList<Item> items;
};

// On the thread pool: the reply's bytes are a copy, nothing else is touched.
Decoded decode(const QByteArray& reply) {
    Decoded out;
    try {
        std::optional<vl_block_list::VlBlockList> list = db::ProtoCodec::decodeBlockListLarge(reply);
        if (!list || list->code() != 100 || list->data_size() == 0) {
            return out;
        }
        out.page = true;
        out.maxUpdateTime = list->max_update_time();
        out.items.reserve(list->data_size());
        for (Item& item : *list->mutable_data()) {
            out.items.append(std::move(item));
        }
    } catch (const std::exception&) {
        out = {};
    }
    return out;
}

// The notes of `slice` written here since `mark`.
QSet<QString> leftOf(const QList<Item>& slice, quint64 mark) {
    const QSet<QString> written = db::PullGuard::writtenSince(mark);
    QSet<QString> left;
    for (const Item& item : slice) {
        const QString uid = QString::fromStdString(item.unique_id());
        if (written.contains(uid)) {
            left.insert(uid);
        }
    }
    return left;
}

// On the writer thread: one slice in one transaction of the writer's connection, through a
// typed layer of its own (the UI thread's holds statements of the UI thread's connection).
bool storeSlice(db::DBManager& store, const QList<Item>& slice, SaveFlags flags, quint64 sentAt) {
    try {
        // The stored rows the slice is measured against, and the notes changed here since the
        // page was sent, are read in the transaction that writes it: a change written here before
        // it keeps its row, or its absence for a note deleted for good.
        bool saved = true;
        const db::DbResult written = store.transaction([&]() -> db::DbResult {
            flags.leave.unite(leftOf(slice, sentAt));
            const db::NoteBatch batch = ContentDataUtils::buildNoteBatch(slice, flags);
            if (batch.isEmpty()) {
                return db::DbResult::success();  // every stored copy was newer: no failure
            }
            db::VLDatabase typed(store);
            db::NoteHelper helper(typed);
            saved = helper.batchDisposeNote(batch);
            return saved ? db::DbResult::success()
                         : db::DbResult::failure(ErrorCode::kStorage, QStringLiteral("pulled slice"));
        });
        return written.ok() && saved;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("拉取笔记存储失败: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace

QCoro::Task<PulledPage> PulledPageStore::store(QByteArray reply, quint64 sentAt, QPointer<QObject> owner) {
    PulledPage page;
    auto decoding = QtConcurrent::run(&decode, reply);
    Decoded decoded = co_await decoding;
    if (!owner || !decoded.page) {
        co_return page;
    }
    page.notes = int(decoded.items.size());
    page.maxUpdateTime = decoded.maxUpdateTime;
    for (qsizetype next = 0; next < decoded.items.size(); next += kSliceNotes) {
        const QList<Item> slice = decoded.items.mid(next, kSliceNotes);
        auto writing = db::StoreWriter::write<bool>(
            db::DBManager::instance(),
            [slice, sentAt](db::DBManager& store) { return storeSlice(store, slice, {}, sentAt); });
        const std::optional<bool> saved = co_await writing;
        if (!owner) {
            co_return page;
        }
        // The notes the slice left, and those changed here after its transaction (their change
        // is the newer one), are pulled again: the service's copy comes with its new time.
        page.leftSome = page.leftSome || !leftOf(slice, sentAt).isEmpty();
        if (!saved.value_or(false)) {
            LogUtils::e(QStringLiteral("拉取笔记存储失败: %1 条").arg(slice.size()));
            co_return page;
        }
    }
    page.stored = true;
    co_return page;
}

}  // namespace vorlen::notes
