/*
 * Exercises AppServices as the owner of the note store, the typed store and the folder store, each
 * fixture having its own data folder. Rows are written through one set of services and read back
 * to show which file they landed in. The tests cover two sets side by side, the process-wide
 * accessors that follow the current set, the file names chosen by environment, reopening after an
 * environment switch, and file permissions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include "db/db_manager.h"
#include "db/folder/folder_dao.h"
#include "db/folder/folder_helper.h"
#include "db/folder/folder_row.h"
#include "db/typed/note_helper.h"
#include "db/typed/note_tables.h"
#include "db/typed/vl_database.h"
#include "support/services_fixture.h"
#include "support/stored_note_row.h"

using namespace vorlen;
using vorlen::test::ServicesFixture;

namespace {

// Sorted by id, so expected lists are alphabetical and not in insertion order. A failed select
// also gives an empty list, so an empty result alone does not prove that the table was readable.
QStringList noteIds(db::DBManager& store) {
    QStringList ids;
    for (const auto& r :
         store.select("SELECT unique_id FROM TABLE_NOTE_LIST ORDER BY unique_id").value_or(db::Rows{})) {
        ids.append(r.value("unique_id").toString());
    }
    return ids;
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and the
// calling test carries on.
void writeNote(AppServices& services, const QString& uniqueId) {
    db::RowMap row;
    row.set("id", uniqueId);
    row.set("unique_id", uniqueId);
    row.set("userId", QStringLiteral("u1"));
    row.set("status", 1);
    ASSERT_TRUE(services.noteStore().insertNote("TABLE_NOTE_LIST", row).ok());
}

// Counts for user 1, the same user addFolder() writes for; folders of another user would not show
// up here.
int folderCount(AppServices& services) {
    return int(services.folderStore().dao().getAllFolders(1).size());
}

void addFolder(AppServices& services, const QString& uniqueId) {
    auto folder = db::FoldersCompanion::insert(uniqueId, uniqueId);
    folder.userId = 1;
    ASSERT_GT(services.folderStore().dao().createFolder(folder), 0);
}

/// Tests of the switch: every deployment configured with https hosts.
void configureSecureHosts(Environment& environment) {
    // The test environment is left out, as the switch tests start there and only move to the
    // others.
    for (AppEnvironment env : {AppEnvironment::dev, AppEnvironment::pre, AppEnvironment::release}) {
        const QString n = Environment::name(env);
        environment.setHosts(env, {"https://" + n + ".example.com/", "https://api." + n + ".example.com",
                                   "wss://ws." + n + ".example.com/ws", "https://web." + n + ".example.com/",
                                   "wss://stream." + n + ".example.com/ws"});
    }
}

}  // namespace

TEST(AppServicesTest, TwoServicesInOneProcessKeepTheirOwnRows) {
    ServicesFixture first;
    ServicesFixture second;
    writeNote(first.services, "from-first");
    writeNote(second.services, "from-second");
    // Only the first services get a folder, so the counts of 1 and 0 below tell the two folder
    // stores apart.
    addFolder(first.services, "folder-first");

    EXPECT_EQ(noteIds(first.services.noteStore()), QStringList{"from-first"});
    EXPECT_EQ(noteIds(second.services.noteStore()), QStringList{"from-second"});
    EXPECT_EQ(folderCount(first.services), 1);
    EXPECT_EQ(folderCount(second.services), 0);
    EXPECT_TRUE(first.services.noteStore().filePath().startsWith(first.dataFolder()));
    EXPECT_TRUE(second.services.noteStore().filePath().startsWith(second.dataFolder()));

    // A repository built over one services object's typed store writes that store only.
    db::NoteHelper pulls(first.services.typedStore());
    db::NoteBatch page;
    // The row goes in through the typed layer and is read back below with plain SQL on the note
    // store, so both must work on the same file.
    page.upsertList = {test::storedNoteRow(QStringLiteral("pulled"))};
    ASSERT_TRUE(pulls.batchDisposeNote(page));
    EXPECT_EQ(noteIds(first.services.noteStore()), (QStringList{"from-first", "pulled"}));
    EXPECT_EQ(noteIds(second.services.noteStore()), QStringList{"from-second"});

    // The typed layer reads through its own services' connection.
    QString error;
    const auto typed =
        second.services.typedStore().statements().select(db::NoteTables::noteList(), {}, &error);
    ASSERT_TRUE(typed.has_value()) << error.toStdString();
    // Exactly one row: neither "from-first" nor "pulled" may appear in the second store.
    ASSERT_EQ(typed->size(), 1);
    EXPECT_EQ(typed->first().value("unique_id").toString(), "from-second");
}

TEST(AppServicesTest, CurrentServicesAnswerTheInheritedAccessorsUntilDestroyed) {
    // Held by pointer so that the services can be destroyed in the middle of the test and the
    // accessors checked afterwards.
    auto fixture = std::make_unique<ServicesFixture>();
    fixture->services.makeCurrent();
    EXPECT_EQ(AppServices::current(), &fixture->services);
    EXPECT_EQ(&db::DBManager::instance(), &fixture->services.noteStore());
    EXPECT_EQ(&db::VLDatabase::instance(), &fixture->services.typedStore());
    EXPECT_EQ(&db::FolderHelper::instance(), &fixture->services.folderStore());
    fixture.reset();
    EXPECT_EQ(AppServices::current(), nullptr);
    // With no current services, instance() falls back to the process store instead of pointing at
    // the destroyed one.
    EXPECT_EQ(&db::DBManager::instance(), &db::DBManager::processStore());
}

TEST(AppServicesTest, StoresOpenTheFilesOfTheRunEnvironment) {
    // The dev and test environments share one pair of file names; release and pre each have their
    // own.
    const struct {
        AppEnvironment environment;
        const char* noteFile;
        const char* folderFile;
    } cases[] = {
        {AppEnvironment::release, "vorLen_MsgWs.db", "tavo_vivar.db"},
        {AppEnvironment::pre, "vorLenMsgWsBeta.db", "tavo_vivar_beta.db"},
        {AppEnvironment::dev, "vorLenMsgWsTest.db", "tavo_vivar_test.db"},
        {AppEnvironment::test, "vorLenMsgWsTest.db", "tavo_vivar_test.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noteFile);
        ServicesFixture fixture(c.environment);
        // A row goes into each store before its path is compared, so the path belongs to a store
        // that has been in use.
        writeNote(fixture.services, "n");
        addFolder(fixture.services, "f");
        EXPECT_EQ(fixture.services.noteStore().filePath(), QDir(fixture.dataFolder()).filePath(c.noteFile));
        EXPECT_EQ(fixture.services.folderStore().database().filePath(),
                  QDir(fixture.dataFolder()).filePath(c.folderFile));
    }
}

TEST(AppServicesTest, EnvironmentSwitchReopensTheStoresUnderTheNewFiles) {
    const struct {
        AppEnvironment to;
        const char* noteFile;
        const char* folderFile;
        // True when the target uses the same files as the starting test environment, in which case
        // the rows written before the switch must still be there.
        bool sameFiles;
    } cases[] = {
        {AppEnvironment::dev, "vorLenMsgWsTest.db", "tavo_vivar_test.db", true},
        {AppEnvironment::pre, "vorLenMsgWsBeta.db", "tavo_vivar_beta.db", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noteFile);
        ServicesFixture fixture(AppEnvironment::test);
        configureSecureHosts(fixture.environment);
        writeNote(fixture.services, "before-switch");
        addFolder(fixture.services, "f");
        ASSERT_TRUE(fixture.services.noteStore().isOpen());

        ASSERT_TRUE(fixture.environment.switchTo(c.to));
        EXPECT_FALSE(fixture.services.noteStore().isOpen()) << "the switch closes the note store";
        EXPECT_FALSE(fixture.services.folderStore().database().isOpen()) << "and the folder store";

        // Nothing reopens the store explicitly: the first write after the switch does, and it must
        // pick the new environment's file.
        writeNote(fixture.services, "after-switch");
        EXPECT_EQ(fixture.services.noteStore().filePath(), QDir(fixture.dataFolder()).filePath(c.noteFile));
        // The folder was added before the switch, so it is found again only if the file is the
        // same: 1 for dev, 0 for pre.
        EXPECT_EQ(folderCount(fixture.services), c.sameFiles ? 1 : 0);
        EXPECT_EQ(fixture.services.folderStore().database().filePath(),
                  QDir(fixture.dataFolder()).filePath(c.folderFile));
        const QStringList expected =
            c.sameFiles ? QStringList{"after-switch", "before-switch"} : QStringList{"after-switch"};
        EXPECT_EQ(noteIds(fixture.services.noteStore()), expected);
    }
}

TEST(AppServicesTest, StoreFilesAreTheUsersOnlyAndTheirFolderToo) {
    ServicesFixture fixture;
    writeNote(fixture.services, "n");
    addFolder(fixture.services, "f");
    const auto ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Every group and other bit, execute included, so that a single mask can show that nobody but
    // the owner has access.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& path :
         {fixture.services.noteStore().filePath(), fixture.services.folderStore().database().filePath()}) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo info(path);
        ASSERT_TRUE(info.exists());
        // Equality after masking demands both owner bits set and all group and other bits clear,
        // which is mode 0600 in Unix terms. Bits outside the mask, such as owner execute, are not
        // looked at.
        EXPECT_EQ(info.permissions() & (ownerFile | others), ownerFile);
        const QFileInfo wal(path + "-wal");
        // SQLite keeps the write-ahead log beside the database only at times, so it is checked
        // when present. It can hold the same rows as the main file and needs the same protection.
        if (wal.exists()) {
            EXPECT_EQ(wal.permissions() & others, QFileDevice::Permissions{});
        }
    }
    // Only the group and other bits are tested, because a folder's owner also needs execute
    // permission to enter it.
    EXPECT_EQ(QFileInfo(fixture.dataFolder()).permissions() & others, QFileDevice::Permissions{});
}
