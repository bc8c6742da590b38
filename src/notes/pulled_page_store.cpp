#include "notes/pulled_page_store.h"

#include <QList>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <optional>

#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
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

// The notes of `slice` written here since the pull was sent.
QSet<QString> leftOf(const QList<Item>& slice, quint64 sentAt) {
    const QSet<QString> written = db::PullGuard::writtenSince(sentAt);
    QSet<QString> left;
    for (const Item& item : slice) {
        const QString uid = QString::fromStdString(item.unique_id());
        if (written.contains(uid)) {
            left.insert(uid);
        }
    }
    return left;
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
        if (next > 0) {
            auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await turn;
            if (!owner) {
                co_return page;
            }
        }
        const QList<Item> slice = decoded.items.mid(next, kSliceNotes);
        SaveFlags flags;
        flags.leave = leftOf(slice, sentAt);
        page.leftSome = page.leftSome || !flags.leave.isEmpty();
        bool saved = false;
        try {
            saved = ContentDataUtils::saveBDNoteList(slice, flags);
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("拉取笔记存储失败: ") + QString::fromUtf8(e.what()));
        }
        if (!saved) {
            LogUtils::e(QStringLiteral("拉取笔记存储失败: %1 条").arg(slice.size()));
            co_return page;
        }
    }
    page.stored = true;
    co_return page;
}

}  // namespace vorlen::notes
