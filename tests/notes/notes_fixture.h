#pragma once

#include <QStringList>

#include "db/offline_service_fixture.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "sync/handlers/tag_sync_util.h"
#include "vl_block_list.pb.h"

namespace vorlen::test {

/// The overlay as the page view would show it.
class RecordingOverlay final : public notes::PageOverlay {
public:
    void show(const QString& text) override {
        shown.append(text);
        visible = true;
    }
    // Only the visibility is reset, so shown keeps every text in order for a test to read
    // afterwards.
    void dismiss() override { visible = false; }
    QStringList shown;
    bool visible = false;
};

/// The left panel's folder tree until it lands.
class FakeFolderTree final : public notes::FolderTree {
public:
    // An id without an entry gives an empty path.
    QString fullFolderPath(qint64 id) const override { return paths.value(id); }
    bool hasSelection() const override { return selected; }
    Result<void> clearFolderSelection() override {
        selected = false;
        return {};
    }
    QHash<qint64, QString> paths;
    bool selected = false;
};

using PulledItem = vl_block_list::VlBlockList::VlBlockItem;

// The update time equals the creation time, and the content is a fixed one-letter text, so tests
// vary only the id, time, pin and tags.
inline PulledItem pulledNote(const QString& uid, qint64 time, int top = 0, const QStringList& tags = {}) {
    PulledItem item;
    item.set_unique_id(uid.toStdString());
    item.set_content(R"([{"insert":"t\n"}])");
    item.set_type(1);
    item.set_status(1);
    item.set_create_time(time);
    item.set_update_time(time);
    item.set_is_top(top);
    for (const QString& t : tags) {
        item.add_tags(t.toStdString());
    }
    return item;
}

/// The store as the program opens it, the local service, and the notes page controller over
/// the shared API client.
class NotesTest : public OfflineServiceTest {
protected:
    void SetUp() override {
        OfflineServiceTest::SetUp();
        makeController();
    }
    void TearDown() override {
        controller.reset();
        OfflineServiceTest::TearDown();
    }
    // Calling this again replaces the controller and with it all filters and the shown list. The
    // stored notes stay.
    void makeController(db::NoteStoreReader* reader = nullptr) {
        notes::ContentControllerDeps deps;
        deps.storeReader = reader;
        deps.api = &DioManager::getInstance();
        deps.folders = &folders;
        deps.overlay = &overlay;
        deps.tags = &TagSyncUtil::instance();
        // The flag is read at each call, so a test can go offline without building a new
        // controller.
        deps.online = [this] { return isOnline; };
        controller = std::make_unique<notes::ContentController>(deps);
    }
    /// A stored note of the user, straight into the note table.
    void storeNote(const QString& uid, qint64 created, db::RowMap extra = {}) {
        db::RowMap row{{"id", uid},
                       {"unique_id", uid},
                       {"userId", "u1"},
                       {"type", "1"},
                       {"status", 1},
                       {"content", R"([{"insert":"x\n"}])"},
                       {"searchStr", "x"},
                       {"isUploadSuccess", "2"},
                       {"create_time", QString::number(created)},
                       {"update_time", created},
                       {"is_archive", 0},
                       {"is_top", 0}};
        // Extra values are set last and so replace the defaults, as with is_top for a pinned note.
        for (const auto& e : extra.entries()) {
            row.set(e.first, e.second);
        }
        // A failed insert is reported here but ends only this helper, and the calling test goes
        // on.
        ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", row).ok());
    }
    qint64 noteCount() {
        return store().select("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST")->first().value("n").toLongLong();
    }
    std::vector<PulledItem>& pullStore() { return served().pullStore; }

    RecordingOverlay overlay;
    FakeFolderTree folders;
    bool isOnline = true;
    // Declared last and so destroyed first, as the controller holds pointers to the overlay and
    // the folder tree.
    std::unique_ptr<notes::ContentController> controller;
};

}  // namespace vorlen::test
