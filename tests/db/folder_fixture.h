/*
 * Gives tests the note store together with a folder database and short helpers to fill and read
 * both. Folders are written through the DAO, while notes go in and out with plain SQL. The folder
 * helper is a shared instance, so its database is closed before and after each test to keep an
 * open one from being carried over.
 */
#pragma once

#include "db/folder/folder_dao.h"
#include "db/folder/folder_helper.h"
#include "store_fixture.h"

namespace vorlen::test {

/// The note store fixture plus the folder repository on a fresh folder file.
class FolderStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db::FolderHelper::instance().database().close();
    }
    // Runs in the reverse order of SetUp: the folder database is closed while the base fixture is
    // still in place.
    void TearDown() override {
        db::FolderHelper::instance().database().close();
        StoreTest::TearDown();
    }
    db::FolderHelper& helper() { return db::FolderHelper::instance(); }
    db::FolderDao& dao() { return helper().dao(); }

    /// A folder of user 1 with an explicit id.
    qint64 addFolder(qint64 id, qint64 pid, const QString& name, qint64 sort = 0, qint64 pinned = 0,
                     qint64 recycle = 0, qint64 files = 0, qint64 user = 1) {
        // The unique id follows from the numeric one, so folder 7 becomes u7; ids must therefore
        // differ between folders.
        auto c = db::FoldersCompanion::insert(QStringLiteral("u%1").arg(id), name);
        c.id = id;
        c.pid = pid;
        c.userId = user;
        c.sort = sort;
        c.isPinned = pinned;
        c.isRecycle = recycle;
        c.filesNumber = files;
        return dao().createFolder(c);
    }
    // An unknown id gives a default Folder, not an error.
    db::Folder folder(qint64 id) { return dao().getFolderById(id).value_or(db::Folder{}); }
    void addNote(const QString& uid, qint64 folderId, int status = 1, int archive = 0,
                 const QString& parent = {}) {
        ASSERT_TRUE(
            store()
                .execute(
                    QStringLiteral("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, "
                                   "folder_id, is_archive, parent_id) VALUES (?, ?, 'u1', ?, ?, ?, ?)"),
                    {uid, uid, status, folderId, archive, parent.isEmpty() ? QVariant() : QVariant(parent)})
                .ok());
    }
    // A failed query and an unknown note both give an empty map.
    QVariantMap noteState(const QString& uid) {
        auto rows = store().select(
            QStringLiteral("SELECT status, folder_id FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        if (!rows || rows->isEmpty()) {
            return {};
        }
        return {{"status", rows->first().value("status")}, {"folder_id", rows->first().value("folder_id")}};
    }
};

}  // namespace vorlen::test
