// Books: the shelf's pages, a book's notes and the book delete.
#include <QJsonDocument>

#include "local_service/local_service.h"
#include "local_service/routes/book_state.h"

namespace vorlen::local {
namespace {

// Any shape other than "bare" and "data" gets the list form, so a mistyped shape does not fail.
// "bare" alone bypasses the envelope and writes the array itself as the body.
Reply page(const BookServiceState& st, const QJsonArray& list) {
    if (st.shape == QLatin1String("bare")) {
        return Reply::raw(200, QJsonDocument(list).toJson(QJsonDocument::Compact), "application/json");
    }
    if (st.shape == QLatin1String("data")) {
        return Reply::ok(list);
    }
    return Reply::ok(QJsonObject{{"list", list}, {"total", list.size()}});
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/book", [&s](const Request& r) {
        const BookServiceState& st = s.state<BookServiceState>();
        bool okPage = true;
        bool okSize = true;
        const int number = r.queryValue(QStringLiteral("page")).toInt(&okPage);
        const int size = r.queryValue(QStringLiteral("size")).toInt(&okSize);
        // An absent or non-numeric parameter clears its ok flag, so both page and size are
        // required. Pages count from 1 and a size may be 1 to 500.
        if (!okPage || !okSize || number < 1 || size < 1 || size > 500) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        const QString keywords = r.queryValue(QStringLiteral("keywords"));
        QJsonArray matching;
        for (const QJsonValue& book : st.books) {
            // Empty keywords keep every book; otherwise the name must contain them with the same
            // letter case.
            if (keywords.isEmpty() ||
                book.toObject().value(QStringLiteral("book_name")).toString().contains(keywords)) {
                matching.append(book);
            }
        }
        QJsonArray list;
        // Page 3 of size 20 starts at index 40. The cast comes before the multiplication so that a
        // large page number does not overflow int; a page past the end gives an empty list.
        for (qsizetype i = qsizetype(number - 1) * size; i < matching.size() && list.size() < size; ++i) {
            list.append(matching.at(i));
        }
        return page(st, list);
    });
    s.route("GET", "/v1/book/{id}", [&s](const Request& r) {
        const BookServiceState& st = s.state<BookServiceState>();
        const qint64 id = r.params.value(QStringLiteral("id")).toLongLong();
        QJsonArray blocks;
        for (const QJsonValue& link : st.links) {
            // A book without links still answers successfully, with an empty "blocks".
            if (link.toObject().value(QStringLiteral("book_id")).toInteger() == id) {
                blocks.append(link);
            }
        }
        return Reply::ok(QJsonObject{{"blocks", blocks}});
    });
    s.route("GET", "/v1/book/delete/{id}", [&s](const Request& r) {
        BookServiceState& st = s.state<BookServiceState>();
        // A refusal returns before the shelf is touched, so the book is still listed afterwards.
        if (st.deleteCode != 200) {
            return Reply::envelope(st.deleteCode, QJsonValue(), QStringLiteral("删除失败"));
        }
        const qint64 id = r.params.value(QStringLiteral("id")).toLongLong();
        QJsonArray kept;
        for (const QJsonValue& book : st.books) {
            // The array is rebuilt without the id, which drops every entry carrying it. An unknown
            // id leaves the shelf as it was and also answers ok.
            if (book.toObject().value(QStringLiteral("book_id")).toInteger() != id) {
                kept.append(book);
            }
        }
        st.books = kept;
        return Reply::ok();
    });
});

}  // namespace
}  // namespace vorlen::local
