// GET "/v1/pull/block": pages of the stored notes whose update time is at or after
// "pull_align_time", oldest first, as a protobuf VlBlockList with code 100. "include_vault" 2 asks
// for the user's safety-box notes only, sealed fields included; any other pull leaves them out.
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"

namespace vorlen::local {

namespace {

// A stored note as the pull serves it.
vl_block_list::VlBlockList::VlBlockItem pullItem(const QJsonObject& note) {
    // A field the note lacks reads as 0 or an empty string, so a note stored with only a few
    // fields still gives a whole item.
    vl_block_list::VlBlockList::VlBlockItem item;
    item.set_unique_id(note.value("unique_id").toString().toStdString());
    const QJsonValue content = note.value("content");
    // The message has a text field for the content, so an array is written as compact JSON and a
    // string is passed on as it is.
    item.set_content(content.isArray()
                         ? QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact).toStdString()
                         : content.toString().toStdString());
    // Status and type fall back to 1, unlike the other numbers, which fall back to 0.
    item.set_status(note.value("status").toInteger(1));
    item.set_type(note.value("type").toInteger(1));
    item.set_create_time(note.value("create_time").toInteger());
    item.set_update_time(note.value("update_time").toInteger());
    item.set_is_collect(note.value("is_collect").toInteger());
    item.set_is_todo(note.value("is_todo").toInteger());
    item.set_is_archive(note.value("is_archive").toInteger());
    item.set_folder_id(static_cast<uint32_t>(note.value("folder_id").toInteger()));
    item.set_parent_id(note.value("parent_id").toString().toStdString());
    item.set_is_vault(note.value("is_vault").toInteger());
    item.set_secret_content(note.value("secret_content").toString().toStdString());
    item.set_secret_attachment(note.value("secret_attachment").toString().toStdString());
    item.set_nonce(note.value("nonce").toString().toStdString());
    item.set_sound_type(note.value("sound_type").toInteger());
    item.set_book_id(note.value("book_id").toInteger());
    item.set_summary_status(note.value("summary_status").toInt());
    item.set_is_top(note.value("is_top").toInt());
    item.set_number_of_words(note.value("number_of_words").toInteger());
    item.set_convert_todo_status(note.value("convert_todo_status").toInteger());
    item.set_collect_summary_type(note.value("collect_summary_type").toInt());
    item.set_share_parse_status(note.value("share_parse_status").toInt());
    item.set_share_parse_task_status(note.value("share_parse_task_status").toInt());
    item.set_polish_status(note.value("polish_status").toInt());
    item.set_encipher_status(note.value("encipher_status").toInt());
    item.set_card_summary_status(note.value("card_summary_status").toInt());
    item.set_file_summary_status(note.value("file_summary_status").toInt());
    item.set_title(note.value("title").toString().toStdString());
    const QJsonValue todoTime = note.value("todo_time");
    // The time may be stored as a string or a number; a number is sent as its decimal digits, and
    // anything else as an empty string.
    item.set_todo_time(
        todoTime.isString()
            ? todoTime.toString().toStdString()
            : (todoTime.isDouble() ? QString::number(todoTime.toInteger()).toStdString() : std::string()));
    // "attr" arrives as its JSON text or as the object itself.
    const QJsonValue attr = note.value("attr");
    item.set_attr(attr.isString()
                      ? attr.toString().toStdString()
                      : (attr.isObject()
                             ? QJsonDocument(attr.toObject()).toJson(QJsonDocument::Compact).toStdString()
                             : std::string()));
    // mutable_skin() would mark the field as present, so it is called only when the note has a
    // skin object.
    if (note.value("skin").isObject()) {
        item.mutable_skin()->set_skin_id(note.value("skin").toObject().value("skin_id").toInt());
        item.mutable_skin()->set_mode(note.value("skin").toObject().value("mode").toInt());
    }
    for (const QJsonValue& v : note.value("block_quotes").toArray()) {
        auto* quote = item.add_block_quotes();
        quote->set_unique_id(v.toObject().value("unique_id").toString().toStdString());
        quote->set_quote_unique_id(v.toObject().value("quote_unique_id").toString().toStdString());
    }
    for (const QJsonValue& v : note.value("attachment").toArray()) {
        const QJsonObject m = v.toObject();
        auto* medium = item.add_attachment();
        // The id is stored under either name; parsedResult() in the parse routes writes "id", for
        // example. "file_id" wins whenever the key exists, even with an empty value.
        medium->set_file_id(m.value(m.contains("file_id") ? "file_id" : "id").toString().toStdString());
        medium->set_name(m.value("name").toString().toStdString());
        medium->set_size(m.value("size").toInteger());
        medium->set_url(m.value("url").toString().toStdString());
        medium->set_duration(m.value(m.contains("file_duration") ? "file_duration" : "duration").toInteger());
        medium->set_path(m.value("path").toString().toStdString());
        medium->set_source_type(m.value("source_type").toInteger());
        medium->set_sort(m.value("sort").toInt());
        medium->set_embedding_status(m.value("embedding_status").toInteger());
        // A web video (a parsed link's): the page it plays in.
        medium->set_is_iframe(m.value("is_iframe").toInteger());
        if (m.value("iframe_content").isObject()) {
            const QJsonObject f = m.value("iframe_content").toObject();
            auto* frame = medium->mutable_iframe_content();
            frame->set_title(f.value("title").toString().toStdString());
            frame->set_height(f.value("height").toInteger());
            frame->set_width(f.value("width").toInteger());
            frame->set_play_url(f.value("play_url").toString().toStdString());
            frame->set_share_type(f.value("share_type").toInteger());
            frame->set_master_url(f.value("master_url").toString().toStdString());
        }
    }
    for (const QJsonValue& tag : note.value("block_tags").toArray()) {
        const QJsonObject t = tag.toObject();
        // A tag without an action counts as 1 and is kept.
        if (t.value("action").toInt(1) != 2) {  // 2 removes the tag
            item.add_tags(t.value("name").toString().toStdString());
        }
    }
    return item;
}

// Builds one page in steps: collect the user's accepted notes and the placed ones, keep one copy
// for each id, drop those before the align time, sort by time and cut out the page. Nothing is
// stored, so the same request can be repeated.
Reply pullPage(LocalService& s, const Request& r) {
    auto& st = s.state<NoteServiceState>();
    // A missing or unreadable time converts to 0, which starts the pull from the beginning.
    const qint64 align = r.queryValue(QStringLiteral("pull_align_time")).toLongLong();
    // Pages count from 1; a missing, zero or negative page is served as the first.
    const int page = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
    int pageSize = r.queryValue(QStringLiteral("page_size")).toInt();
    if (pageSize <= 0) {
        pageSize = 299;
    }
    // The user's notes the service accepted, then the ones a test placed.
    std::vector<vl_block_list::VlBlockList::VlBlockItem> coherent;
    // value() gives an empty collection for a user without notes and adds no entry to the state.
    const auto& mine = s.state<CoherentState>().notes.value(CoherentState::userOf(s, r.header("token")));
    const bool vault = r.queryValue(QStringLiteral("include_vault")) == QLatin1String("2");
    // The archive's own pull: archived notes only.
    const bool archived = r.queryValue(QStringLiteral("is_archive")) == QLatin1String("1");
    for (const QJsonObject& note : mine) {
        if (archived && note.value("is_archive").toInteger() != 1) {
            continue;
        }
        // Both sides are booleans, so a safety-box pull takes only notes with "is_vault" 1 and any
        // other pull only the rest.
        if ((note.value("is_vault").toInteger() == 1) == vault) {
            coherent.push_back(pullItem(note));
        }
    }
    // One copy of a note, as the server keeps one row: of a note the service accepted and a test
    // also placed, the later (the accepted one on a tie). Served from the align time.
    QHash<QByteArray, const vl_block_list::VlBlockList::VlBlockItem*> latest;
    // `latest` and `candidates` point into `coherent` and `pullStore`, so neither vector may grow
    // or shrink until the page is copied out; `coherent` is therefore filled completely
    // beforehand. `candidates` keeps the order of arrival, which the hash would lose.
    std::vector<const vl_block_list::VlBlockList::VlBlockItem*> candidates;
    const auto consider = [&](const vl_block_list::VlBlockList::VlBlockItem& item) {
        const QByteArray uid = QByteArray::fromStdString(item.unique_id());
        auto it = latest.find(uid);
        if (it == latest.end()) {
            latest.insert(uid, &item);
            candidates.push_back(&item);
        } else if (item.update_time() > (*it)->update_time()) {
            // The newer copy takes the older one's place, so the list has one entry for each id.
            // This must happen before `*it` changes, since the old pointer is what is searched
            // for. With an accepted copy at time 5, a placed copy at 7 replaces it and one at 5
            // does not.
            std::replace(candidates.begin(), candidates.end(), *it, &item);
            *it = &item;
        }
    };
    // Accepted notes go first; together with the strict comparison above, this is what lets them
    // win a tie.
    for (const auto& item : coherent) {
        consider(item);
    }
    for (const auto& item : st.pullStore) {
        if (archived && item.is_archive() != 1) {
            continue;
        }
        if ((item.is_vault() == 1) == vault) {
            consider(item);
        }
    }
    std::vector<const vl_block_list::VlBlockList::VlBlockItem*> matching;
    for (const auto* item : candidates) {
        if (item->update_time() >= align) {
            matching.push_back(item);
        }
    }
    // The sort is stable, so notes with equal times stay in the order of `candidates`.
    std::stable_sort(matching.begin(), matching.end(),
                     [](auto* a, auto* b) { return a->update_time() < b->update_time(); });
    vl_block_list::VlBlockList out;
    out.set_code(100);
    out.set_msg("success");
    // Counts all matching notes, not just this page's, so the client can tell whether more pages
    // follow.
    out.set_total(static_cast<qint64>(matching.size()));
    // Both factors are widened before they are multiplied, so a large page number does not
    // overflow int. Page 3 of 100 starts at index 200. A page past the end has no data but is
    // still answered with code 100.
    const size_t from = size_t(page - 1) * size_t(pageSize);
    for (size_t i = from; i < matching.size() && i < from + size_t(pageSize); ++i) {
        *out.add_data() = *matching[i];
        // The notes are in ascending order, so the first one added sets the minimum and each later
        // one raises the maximum or leaves it equal. Both describe this page only and stay unset
        // when it is empty.
        out.set_min_update_time(out.data_size() == 1 ? matching[i]->update_time() : out.min_update_time());
        out.set_max_update_time(matching[i]->update_time());
    }
    const std::string bytes = out.SerializeAsString();
    // The length is passed along because the serialized bytes may contain zeros, which would end a
    // plain C string early.
    return Reply::raw(200, QByteArray(bytes.data(), qsizetype(bytes.size())), "application/x-protobuf");
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/pull/block"),
            [&s](const Request& r) { return pullPage(s, r); });
    s.onlyOn(QStringLiteral("/v1/pull/block"), {Role::base});  // a path relative to the base URL
});

}  // namespace

}  // namespace vorlen::local
