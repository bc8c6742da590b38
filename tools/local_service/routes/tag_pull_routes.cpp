// GET "/v1/pull/tag": pages ("page" from 1, "page_size") of the user's tags as a protobuf
// VlUserTag with "total" the whole count.
#include <QJsonArray>
#include <QSet>

#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/folder_state.h"

namespace vorlen::local {

namespace {

// Answers one page of a user's tags. It gathers them into one list from the state's own tags, the
// tags kept for the token's user and, when socket writes are applied, the tags found only on that
// user's notes. The total and the newest time are settled over the gathered list before the page
// is cut, so they do not depend on the page asked for.
Reply pullTags(LocalService& s, const Request& r) {
    const auto& st = s.state<TagServiceState>();
    // A missing or non-numeric page reads as 0 and is raised to 1. `repeatFirstPage` ignores the
    // number asked for, so every request gets the first page.
    const int page = st.repeatFirstPage ? 1 : std::max(1, r.queryValue(QStringLiteral("page")).toInt());
    int pageSize = r.queryValue(QStringLiteral("page_size")).toInt();
    if (pageSize <= 0) {
        pageSize = 299;
    }
    std::vector<vl_user_tag::VlUserTag::VlUserTagItem> all = st.tags;
    // Starts at the state's figure and is only ever raised: from 100, a kept tag updated at 120
    // makes it 120.
    qint64 newest = st.maxUpdateTime;
    for (const QJsonObject& t : st.kept.value(CoherentState::userOf(s, r.header("token")))) {
        vl_user_tag::VlUserTag::VlUserTagItem item;
        item.set_name(t.value("name").toString().toStdString());
        item.set_is_pinned(t.value("is_pinned").toInteger());
        item.set_update_time(t.value("update_time").toInteger());
        item.set_create_time(t.value("create_time").toInteger());
        item.set_sort(static_cast<uint32_t>(t.value("sort").toInteger()));
        newest = std::max<qint64>(newest, item.update_time());
        all.push_back(item);
    }
    // The server knows every tag its notes carry, not only those sent on their own: a tag that
    // came with a note is pulled too (the program drops the tags a pull leaves out).
    const auto& coherent = s.state<CoherentState>();
    if (coherent.applySocketWrites) {
        // Holds the names already listed. Names from notes are added as they are met, so a tag
        // carried by several notes is listed once, with the times of the first note that has it.
        QSet<QString> named;
        for (const auto& item : all) {
            named.insert(QString::fromStdString(item.name()));
        }
        const QString user = CoherentState::userOf(s, r.header("token"));
        for (const QJsonObject& note : coherent.notes.value(user)) {
            // A note without a "status" counts as 1; one with -1 contributes no tags.
            if (note.value(QStringLiteral("status")).toInt(1) == -1) {
                continue;
            }
            for (const QJsonValue& t : note.value(QStringLiteral("block_tags")).toArray()) {
                const QJsonObject tag = t.toObject();
                const QString name = tag.value(QStringLiteral("name")).toString();
                // A tag entry without an "action" counts as 1; entries with action 2 are passed
                // over, though the same name on another note can still be listed.
                if (name.isEmpty() || tag.value(QStringLiteral("action")).toInt(1) == 2 ||
                    named.contains(name)) {
                    continue;
                }
                named.insert(name);
                vl_user_tag::VlUserTag::VlUserTagItem item;
                item.set_name(name.toStdString());
                const qint64 time = note.value(QStringLiteral("update_time")).toInteger();
                item.set_update_time(time);
                // Falls back to the note's update time when the tag has no creation time of its
                // own.
                item.set_create_time(tag.value(QStringLiteral("create_time")).toInteger(time));
                newest = std::max<qint64>(newest, item.update_time());
                all.push_back(item);
            }
        }
    }
    vl_user_tag::VlUserTag out;
    out.set_code(st.code);
    out.set_msg("success");
    // A negative `reportedTotal` means the real count; zero or more is reported as it stands, even
    // if it disagrees with the list.
    out.set_total(st.reportedTotal >= 0 ? st.reportedTotal : qint64(all.size()));
    out.set_max_update_time(newest);
    // Page 2 of size 299 starts at index 299 and stops before 598. A page past the end has no
    // items but still carries the total. Widening before the multiplication avoids int overflow.
    const size_t from = size_t(page - 1) * size_t(pageSize);
    for (size_t i = from; i < all.size() && i < from + size_t(pageSize); ++i) {
        *out.add_data() = all[i];
    }
    const std::string bytes = out.SerializeAsString();
    return Reply::raw(200, QByteArray(bytes.data(), qsizetype(bytes.size())), "application/x-protobuf");
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/pull/tag"),
            [&s](const Request& r) { return pullTags(s, r); });
    s.onlyOn(QStringLiteral("/v1/pull/tag"), {Role::base});  // a path relative to the base URL
});

}  // namespace

}  // namespace vorlen::local
