/*
 * Sets up what a tag operation needs in a test and reads back what it left behind. The add helpers
 * write rows straight into the store, past the code under test, while sent() parses what the peer
 * received and toasted() searches the recorded toasts. All rows belong to user "u1", the same id
 * deps() hands to the operations. Derived fixtures call this SetUp first, build their controllers
 * from deps(), and release them before calling this TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

#include "notes/content_controller.h"
#include "notes/tags/tag_ops_deps.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/sync_store_fixture.h"

namespace vorlen::test {

/// The note store as the program opens it, the local service's sync peer, the real tag sends
/// and the notes page controller whose tag list the operations reload.
class TagOpsTest : public SyncStoreTest {
protected:
    void SetUp() override {
        // The fake clock goes in before the base setup, so code that asks Clock for the time
        // during setup already gets it.
        Clock::setInstance(&clock);
        SyncStoreTest::SetUp();
        send = std::make_unique<TagSendSync>(*util);
        page = std::make_unique<notes::ContentController>(notes::ContentControllerDeps{});
    }
    void TearDown() override {
        // Torn down in reverse order: `send` was built on `util`, so it has to go before the base
        // teardown.
        page.reset();
        send.reset();
        SyncStoreTest::TearDown();
        // `clock` is a member of this fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        Clock::setInstance(nullptr);
    }
    tags::TagOpsDeps deps() {
        // Passes the objects behind `send` and `page`, so SetUp must have run. A caller may adjust
        // the returned value before use, as the section view's fixture does with `online`.
        return tags::TagOpsDeps{*send, *page, &toasts, [] { return QStringLiteral("u1"); }};
    }

    // The defaults describe a settled tag: sendState 2 is uploadSuccess, no action is waiting,
    // there is no old name, and the row is not deleted.
    void addTag(const QString& name, int sendState = 2, int action = 0, const QString& original = {},
                int deleted = 0) {
        // A failing ASSERT returns from this helper, not from the test that called it.
        ASSERT_TRUE(store()
                        .insert("TABLE_TAG_LIST", {{"name", name},
                                                   {"userId", "u1"},
                                                   {"update_time", "100"},
                                                   {"create_time", "1"},
                                                   {"status", "1"},
                                                   {"action", action},
                                                   {"is_pinned", 0},
                                                   {"is_deleted", deleted},
                                                   {"sort", 0},
                                                   {"original_name", original},
                                                   {"sendState", sendState}})
                        .ok());
    }
    /// A note whose text is its tags' operations, then `tail` as plain text. `noteStatus` 1 is a
    /// note that never reached the server.
    void addNote(const QString& uid, const QStringList& tagNames, const QString& tail = "text\n",
                 int status = 1, int vault = 0, int noteStatus = 0) {
        // For tag "a" and the default tail the content becomes
        // [{"insert":"#a","attributes":{"type":"tag"}},{"insert":"text\n"}].
        QJsonArray ops;
        for (const QString& t : tagNames) {
            ops.append(QJsonObject{{"insert", "#" + t}, {"attributes", QJsonObject{{"type", "tag"}}}});
        }
        // The tail has no attributes, so "#x" inside it is plain text and not a tag.
        ops.append(QJsonObject{{"insert", tail}});
        // isUploadSuccess is fixed at '2', so a note starts as uploaded, and a later notUpload
        // must come from the operation under test.
        ASSERT_TRUE(
            store()
                .execute(
                    "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, content, tags, "
                    "type, is_vault, is_archive, noteStatus, isUploadSuccess) "
                    "VALUES (?, ?, 'u1', ?, ?, ?, 'text', ?, 0, ?, '2')",
                    {uid, uid, status, QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)),
                     QString::fromUtf8(
                         QJsonDocument(QJsonArray::fromStringList(tagNames)).toJson(QJsonDocument::Compact)),
                     vault, noteStatus})
                .ok());
        // A note's tags are held in three places: the content operations, the tags column and
        // these link rows. Seeding all three lets a test check that an operation keeps them in
        // step.
        for (const QString& t : tagNames) {
            ASSERT_TRUE(
                store()
                    .insert(
                        "TABLE_BLOCK_TAG",
                        {{"unique_id", uid}, {"name", t}, {"userId", "u1"}, {"action", 0}, {"status", "0"}})
                    .ok());
        }
    }
    // Rows marked deleted are found too, so nullopt means the row itself is gone. Dereference the
    // result only where the row must exist.
    std::optional<TagList> tag(const QString& name) {
        const auto rows = tag_rows::byName(name, "u1");
        return rows.isEmpty() ? std::nullopt : std::optional<TagList>(rows.first());
    }
    // A missing note reads as a default ContentBean, so callers can go on reading fields without a
    // null check.
    ContentBean note(const QString& uid) {
        const auto found = tag_rows::notes({uid}, "u1");
        return found.isEmpty() ? ContentBean{} : found.first();
    }
    /// The note's operations as "tag:#x" / "text:y".
    QStringList opsOf(const QString& uid) {
        QStringList out;
        // value_or returns the list by value and the loop keeps that copy alive, although the
        // temporary note is already gone.
        for (const auto& op : note(uid).content.value_or(ContentList{})) {
            out << (op.attributes.type == ElementType::tag ? "tag:" : "text:") + op.insert.value_or("");
        }
        return out;
    }
    QStringList linkNames(const QString& uid) {
        QStringList out;
        for (const auto& r : store().findOne("TABLE_BLOCK_TAG", {{"unique_id", uid}}).value_or(db::Rows{})) {
            out << r.value("name").toString();
        }
        // Sorted so that expectations don't depend on the order in which the store returns the
        // links.
        out.sort();
        return out;
    }
    /// The payload of the `index`-th frame of `event` the peer received.
    QJsonObject sent(const QString& event, int index = 0) {
        // The frame's "request" field holds the payload as a JSON string, hence the second parse.
        // An index past the last frame yields an empty object.
        return QJsonDocument::fromJson(
                   sock->framesOf(event).value(index).value("request").toString().toUtf8())
            .object();
    }
    QStringList sentNoteIds(const QJsonObject& payload) {
        QStringList out;
        // A payload without "block_content" gives an empty list, the same as one with no notes.
        for (const auto& v : payload.value("block_content").toArray()) {
            out << v.toObject().value("unique_id").toString();
        }
        return out;
    }
    bool toasted(const QString& text) const {
        for (const QString& c : toasts.calls) {
            // A recorded call is a string with fields separated by '|', and index 1 is the second
            // of them: "a|b" matches the text "b".
            if (c.section('|', 1, 1) == text) {
                return true;
            }
        }
        return false;
    }
    /// A tag of the page's list as the section hands it over.
    TagList pageTag(const QString& name) {
        // The reload makes the result reflect the store as it is now, not the list from before the
        // last operation. It also refreshes the page itself, and an unknown name gives an empty
        // TagList.
        page->rechPageTag();
        for (const TagList& t : page->pageTagList()) {
            if (t.name == name) {
                return t;
            }
        }
        return TagList{};
    }

    FakeClock clock;
    RecordingToastNotifier toasts;
    std::unique_ptr<TagSendSync> send;
    std::unique_ptr<notes::ContentController> page;
};

}  // namespace vorlen::test
