// Pull times, tag and quote links of a note, and media object keys, on the store as the
// program opens it.
#include <QDateTime>

#include "account/user_info_manager.h"
#include "db/note_relation_rows.h"
#include "foundation/environment.h"
#include "models/model_creator.h"
#include "notes/content_data_utils.h"
#include "notes/notes_fixture.h"
#include "support/fake_clock.h"
#include "support/fault_vfs.h"
#include "transfer/upload_oss_helper.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::ContentDataUtils;

namespace {

// Checks the rules that live in the store or depend on global state: the time each kind of pull
// starts from, the tag and quote rows of a note, and the object keys for uploads. Pull times are
// written and read back through the same helper, with and without notes and on an upgraded store.
// Relation rows are written in one call and read back, once with a disk fault in between. Because
// the user manager, session and environment are global, the fixtures that set them put them back.
// This list drives the loops over the pull kinds.
const UploadMaxTimeType kAllKinds[] = {UploadMaxTimeType::block, UploadMaxTimeType::tag,
                                       UploadMaxTimeType::archive, notes::kRecyclePullKind,
                                       notes::kSafetyBoxPullKind};

/// The program's user record is there: a stored note time becomes its last update time.
class PullTimesTest : public NotesTest {
protected:
    // The base fixture is set up first and torn down last, and the global pointer is cleared in
    // between, so it does not outlive the users member. The installed database user and the saved
    // record both name u1 with number 1, so times are stored and read for the same user.
    void SetUp() override {
        NotesTest::SetUp();
        UserInfoManager::setInstance(&users);
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
        users.saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"}, {"id", 1}}).value());
    }
    void TearDown() override {
        UserInfoManager::setInstance(nullptr);
        NotesTest::TearDown();
    }
    UserInfoManager users;
};

}  // namespace

// A stored time is worth something only while the notes it stands for are there. With an empty
// note table, going on from 1800000000 would skip everything older, so every kind starts from the
// first pull time. One stored note is enough to make the saved times count.
TEST_F(PullTimesTest, WithoutNotesEveryKindPullsFromTheStartWhateverIsStored) {
    for (UploadMaxTimeType kind : kAllKinds) {
        ASSERT_TRUE(ContentDataUtils::setUpdateTime(kind, 1800000000));
    }
    for (UploadMaxTimeType kind : kAllKinds) {
        EXPECT_EQ(ContentDataUtils::getLastUpdataTime(kind), notes::kFirstPullAlignTime) << int(kind);
    }
    storeNote("n1", 1700000000);
    for (UploadMaxTimeType kind : kAllKinds) {
        EXPECT_EQ(ContentDataUtils::getLastUpdataTime(kind), 1800000000) << int(kind);
    }
    // A number outside the handled kinds falls back to the first pull time even though a note
    // exists now.
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType(2)), notes::kFirstPullAlignTime)
        << "the kind without a column";
    // Storing the time of the notes also updates the user record, which is why this fixture saves
    // one.
    EXPECT_EQ(users.getUserInfo()->lastUpdateTime(), 1800000000) << "the user record's note time";
}

TEST_F(PullTimesTest, AUsersFirstTimeMakesTheRecordWithEmptyTimesAndLaterTimesReplaceOnlyTheirOwn) {
    // Without a note every read would give the first pull time and the stored values could not be
    // told apart.
    storeNote("n1", 1700000000);
    // Gives a record only if the table has exactly one row, so a later time that inserted a second
    // row instead of updating the first would fail the assertion.
    const auto record = [&] {
        const auto rows = store().select(
            "SELECT userId, blckLastUpdataTime, tagLastUpdataTime, archiveBlockUpdateTime, "
            "safetyBoxBlockUpdateTime FROM TABLE_USERINFO_CATCH",
            {});
        return rows && rows->size() == 1 ? std::optional<db::RowMap>(rows->first()) : std::nullopt;
    };
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::archive, 1800000001));
    std::optional<db::RowMap> row = record();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("userId").toString(), "u1");
    EXPECT_EQ(row->value("archiveBlockUpdateTime").toLongLong(), 1800000001);
    // The first time creates the whole row, and the times not yet known are stored as empty text.
    EXPECT_EQ(row->value("blckLastUpdataTime"), QVariant(QString()));
    EXPECT_EQ(row->value("tagLastUpdataTime"), QVariant(QString()));
    EXPECT_EQ(row->value("safetyBoxBlockUpdateTime"), QVariant(QString()));
    // An empty stored time counts as none: the block kind still starts from the beginning although
    // the row exists and a note is there.
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), notes::kFirstPullAlignTime);

    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::block, 1800000002));
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::tag, 1800000003));
    row = record();
    ASSERT_TRUE(row) << "one record a user";
    EXPECT_EQ(row->value("blckLastUpdataTime").toString(), "1800000002");
    EXPECT_EQ(row->value("tagLastUpdataTime").toString(), "1800000003");
    // Two other times were written since; the archive time must have survived both.
    EXPECT_EQ(row->value("archiveBlockUpdateTime").toLongLong(), 1800000001);
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::archive), 1800000001);

    // The model keeps two kinds of "no time": the safety box time is empty text, while the archive
    // and recycle times are unset.
    const CatchUserInfo made = ModelCreator::createCatchUserInfo("1", "2");
    EXPECT_EQ(made.blckLastUpdataTime, "1");
    EXPECT_EQ(made.tagLastUpdataTime, "2");
    EXPECT_EQ(made.safetyBoxBlockUpdateTime, QString());
    EXPECT_FALSE(made.archiveBlockUpdateTime);
    EXPECT_FALSE(made.recycleBlockUpdateTime);
}

// Builds on the plain store fixture because the test brings its own old database. It installs the
// manager and the user, but saves no user record.
class UpgradedStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        UserInfoManager::setInstance(&users);
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    }
    void TearDown() override {
        UserInfoManager::setInstance(nullptr);
        StoreTest::TearDown();
    }
    UserInfoManager users;
};

// The reset makes notes, and no other kind, pull again from the forced time. Storing a new note
// time ends that state: the read changes from kForcedNotePullTime to 1800000005.
TEST_F(UpgradedStoreTest, AVersion32StoreRepullsNotesUntilANoteTimeIsStored) {
    seedFromFixture("db_v32.sql");
    ASSERT_TRUE(store().resetPullFourTwentySeven());
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::tag, 1800000000));
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), notes::kForcedNotePullTime);
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::tag), 1800000000) << "only notes";
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::block, 1800000005));
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), 1800000005);
}

// The number is the change: 2 for a name that is gone, 0 for one that stays, 1 for a new one. From
// a, b to b, c the result is a 2, b 0, c 1: the old names in their order, then the additions. A
// name repeated on one side is listed once.
TEST(TagComparison, OldNamesFirstThenTheAddedOnes) {
    using db::TagChange;
    const struct {
        QStringList before;
        QStringList after;
        QList<TagChange> expected;
    } cases[] = {
        {{"a", "b"}, {"b", "c"}, {{"a", 2}, {"b", 0}, {"c", 1}}},
        {{"a", "a"}, {}, {{"a", 2}}},
        {{}, {"x", "x"}, {{"x", 1}}},
        {{"k"}, {"k"}, {{"k", 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::NoteRelationRows::compareAndMergeTagLists(c.before, c.after), c.expected)
            << c.before.join(',').toStdString() << " -> " << c.after.join(',').toStdString();
    }
}

class RelationRowsTest : public NotesTest {
protected:
    // Shows each link as "name:action" in the order of insertion, so one list comparison covers
    // names, actions and their number. The query result is dereferenced, so the select has to
    // succeed.
    QStringList links(const QString& uid) {
        QStringList out;
        const auto rows =
            store().select("SELECT name, action FROM TABLE_BLOCK_TAG WHERE unique_id = ? ORDER BY id", {uid});
        for (const auto& r : *rows) {
            out << r.value("name").toString() + ":" + r.value("action").toString();
        }
        return out;
    }
    QStringList quotes(const QString& uid) {
        QStringList out;
        const auto rows = store().select(
            "SELECT quote_unique_id FROM TABLE_NOTE_QUOTE WHERE unique_id = ? ORDER BY id", {uid});
        for (const auto& r : *rows) {
            out << r.value("quote_unique_id").toString();
        }
        return out;
    }
};

// Tags and quotes must change together: if a write fails halfway, the note keeps both its old tags
// and its old quotes, never a mixture.
TEST_F(RelationRowsTest, TagsAndQuotesAreReplacedTogetherAndAFailedWriteKeepsTheOldRows) {
    const QList<QJsonObject> twice{QJsonObject{{"quote_unique_id", "q1"}, {"title", "t"}},
                                   QJsonObject{{"quote_unique_id", "q1"}, {"title", "t"}}};
    ASSERT_TRUE(db::NoteRelationRows::replace("n1", "u1", QList<db::TagChange>{{"a", 1}}, twice));
    EXPECT_EQ(links("n1"), QStringList{"a:1"});
    EXPECT_EQ(quotes("n1"), QStringList{"q1"}) << "a note mentioned twice is one quote";

    // Installed before the store is closed and opened again, because a connection that is already
    // open keeps the file system it was opened with.
    FaultVfs::install();
    // Reopen the store so that its connection goes through the failing file system.
    db::DBManager::instance().close();
    ASSERT_NE(store().myDB(), nullptr);
    // Armed only after the store is open again, so the error hits the replacement and not the
    // opening.
    FaultVfs::arm(FaultVfs::Kind::write, 1, SQLITE_IOERR);
    EXPECT_FALSE(db::NoteRelationRows::replace("n1", "u1", QList<db::TagChange>{{"b", 1}},
                                               QList<QJsonObject>{QJsonObject{{"quote_unique_id", "q2"}}}));
    // Confirms that the false result came from the injected error and not from some other cause.
    EXPECT_TRUE(FaultVfs::fired());
    // Switched off before reading, so the checks and the quote update below run on a working disk.
    FaultVfs::disarm();
    EXPECT_EQ(links("n1"), QStringList{"a:1"});
    EXPECT_EQ(quotes("n1"), QStringList{"q1"});

    // This call replaces the quotes alone, which is why an empty list clears them without touching
    // the tag.
    ASSERT_TRUE(db::NoteRelationRows::updateNoteQuote("n1", "u1", {}));
    EXPECT_TRUE(quotes("n1").isEmpty()) << "an empty list removes every quote";
    EXPECT_EQ(links("n1"), QStringList{"a:1"}) << "tags untouched";
}

class ObjectKeyTest : public ::testing::Test {
protected:
    // Environment and session are global. The session points to a local variable of the test, so
    // it has to be cleared before other tests use it.
    void TearDown() override {
        Environment::instance().setCurrent(AppEnvironment::test);
        UserSession::setInstance(nullptr);
    }
};

namespace {
// A minimal logged-in user whose number 1234 must appear in the key; logging out completes at
// once.
class User1234 final : public UserSession {
public:
    QString token() const override { return QStringLiteral("t"); }
    std::optional<QJsonObject> userInfo() const override { return QJsonObject{{"user_id_number", 1234}}; }
    QCoro::Task<> exitLogin() override { co_return; }
};
}  // namespace

// The key is environment, user number, folder, day and file name, joined with slashes. Folder
// "block" is the default, and the extension is taken from the file name in lower case, so
// "clip.MOV" ends in ".mov".
TEST_F(ObjectKeyTest, KeysByEnvironmentUserBlockTypeAndDayAndTheTestForThem) {
    // Fixes the day in the key: noon local time on 31 January 2025 gives 20250131, whatever day
    // the test runs.
    ScopedFakeClock fake(QDateTime(QDate(2025, 1, 31), QTime(12, 0)).toMSecsSinceEpoch());
    User1234 user;
    UserSession::setInstance(&user);
    Environment::instance().setCurrent(AppEnvironment::release);
    const QString id = ModelCreator::newId();
    // Requires an id of at least 26 characters, since left() returns fewer when the text is
    // shorter.
    EXPECT_EQ(id.left(26).size(), 26);
    const QString key = UploadOSSHelper::objectKey("clip.MOV", id, false);
    EXPECT_EQ(key, "pro/1234/block/20250131/" + id + ".mov");
    EXPECT_TRUE(UploadOSSHelper::isMediaOssPath(key));
    EXPECT_EQ(UploadOSSHelper::objectKey("a.png", "F", false, "import"), "pro/1234/import/20250131/F.png");
    // Each path breaks the expected form in one way: another folder, an extra level, a local
    // Windows path, a day of seven digits, and the prefix of an environment other than the current
    // one.
    for (const QString& other :
         {QStringLiteral("pro/1234/import/20250131/F.png"), QStringLiteral("pro/1234/block/20250131/x/F.png"),
          QStringLiteral("C:\\Users\\a\\Pictures\\F.png"), QStringLiteral("pro/1234/block/2025013/F.png"),
          QStringLiteral("test/1234/block/20250131/F.png")}) {
        EXPECT_FALSE(UploadOSSHelper::isMediaOssPath(other)) << other.toStdString();
    }
}
