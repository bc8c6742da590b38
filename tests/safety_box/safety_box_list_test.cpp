// The open box's list against the local service: the key, the pulls and their align times, the
// local pages decrypted, the live changes, and that nothing decrypted reaches the store.
#include <QCryptographicHash>
#include <QSignalSpy>

#include "db/note_list_action_helper.h"
#include "foundation/local_log.h"
#include "safety_box/box_note_decryption.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box_fixture.h"

using namespace vorlen;
using namespace vorlen::safety_box;
using test::SafetyBoxTest;

namespace {

// Builds note content with a single insert operation, the shape that textOf() reads back after
// decryption.
QJsonArray textOps(const QString& text) {
    return QJsonArray{QJsonObject{{"insert", text}, {"attributes", QJsonObject{{"type", "text"}}}}};
}

// Turns the JSON of sealedNote() into an item for the service's pull store. The sealed text and
// its nonce are carried over together, since one cannot be opened without the other. Attachments
// are not copied, and type and status are fixed at 1.
vl_block_list::VlBlockList::VlBlockItem pullItem(const QJsonObject& n) {
    vl_block_list::VlBlockList::VlBlockItem item;
    item.set_unique_id(n.value("unique_id").toString().toStdString());
    item.set_type(1);
    item.set_status(1);
    item.set_is_vault(1);
    item.set_create_time(n.value("create_time").toInteger());
    item.set_update_time(n.value("update_time").toInteger());
    item.set_secret_content(n.value("secret_content").toString().toStdString());
    item.set_nonce(n.value("nonce").toString().toStdString());
    return item;
}

class BoxListTest : public SafetyBoxTest {
protected:
    // Builds a controller without opening it, for tests that must arrange something between
    // construction and onInit(). The callbacks capture this fixture and the API pointer is
    // borrowed, so the box must be gone before TearDown; as a local of the test body it is. The
    // user id is copied into its callback, so two boxes in one test can belong to different users.
    std::unique_ptr<SafetyBoxController> make(const QString& user = QStringLiteral("u1")) {
        SafetyBoxControllerDeps deps;
        deps.apis = apis.get();
        deps.api = &DioManager::getInstance();
        deps.store = &AppStorageUtil::store();
        deps.clock = &services->clock;
        deps.userId = [user] { return user; };
        deps.online = [] { return true; };
        deps.backToPassword = [this] { ++backToPassword; };
        deps.reloadNotesPage = [this] { ++notesReloads; };
        deps.uploadOffline = [] {};
        deps.refreshDelayMs = 0;
        return std::make_unique<SafetyBoxController>(std::move(deps));
    }
    // Runs onInit() to its end, so a test can check the requests, the list and the store as soon
    // as this returns.
    std::unique_ptr<SafetyBoxController> openBox() {
        auto box = make();
        test::runTask(box->onInit());
        return box;
    }
    // The user id comes after the prefix here, while the key digest is stored the other way round,
    // with the user id before its suffix.
    QString alignKey(const QString& user = QStringLiteral("u1")) const {
        return SafetyBoxController::kAlignTimeKeyPrefix + user;
    }
    // Counts just the box's own pulls: requests to the same path with another include_vault value
    // are left out.
    std::vector<local::Request> pulls() const {
        std::vector<local::Request> out;
        for (const local::Request& r : service->requestsTo(QStringLiteral("/v1/pull/block"))) {
            if (r.queryValue("include_vault") == QLatin1String("2")) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Reads the raw columns, past the controller and its decryption, to show what really lies in
    // the database. A failed query and a missing row both give an empty object, which is how the
    // last test step of moving a note out sees that the row is gone.
    QJsonObject storedRow(const QString& uid) const {
        const auto rows = db::DBManager::instance().select(
            QStringLiteral("SELECT content, attachment, secret_content, nonce, is_vault FROM TABLE_NOTE_LIST "
                           "WHERE unique_id = ?"),
            {uid});
        if (!rows || rows->isEmpty()) {
            return {};
        }
        QJsonObject o;
        for (const char* c : {"content", "attachment", "secret_content", "nonce", "is_vault"}) {
            o.insert(QLatin1String(c), QJsonValue::fromVariant(rows->first().value(QLatin1String(c))));
        }
        return o;
    }
    // Looks at the first operation only, and gives an empty string when the note has no content or
    // that operation has no insert.
    static QString textOf(const ContentBean& note) {
        return note.content && !note.content->isEmpty() ? note.content->first().insert.value_or(QString())
                                                        : QString();
    }

    int backToPassword = 0;
    int notesReloads = 0;
};

}  // namespace

TEST_F(BoxListTest, TheFirstOpeningPullsFromTheDefaultAndShowsTheNotesDecryptedButStoresThemSealed) {
    // The key is the user's own: asked once so that its owner exists on the service.
    ASSERT_TRUE(test::runTask(apis->getSecret()).has_value());
    const QJsonArray picture{QJsonObject{{"id", "m1"}, {"type", "image"}, {"path", "a.png"}}};
    serve(sealedNote(QStringLiteral("b1"), textOps(QStringLiteral("柜中秘密")), picture));
    // Drops the key request made above, so the log that follows belongs to the opening alone.
    service->clearRequests();
    services->clock.setNow(1'750'000'000'000);
    // Capturing starts before the opening, so whatever is logged while notes are pulled and
    // decrypted is covered by the check below.
    LogCapture log;
    auto box = openBox();
    ASSERT_EQ(pulls().size(), 1u);
    const local::Request& first = pulls().front();
    // With no align time stored, the pull starts from the default 1711334255. The served note was
    // updated at 1711334300, 45 seconds later, so it falls inside the pull.
    EXPECT_EQ(first.rawQuery, "include_vault=2&page=1&page_size=299&pull_align_time=1711334255");
    ASSERT_EQ(box->contentList().size(), 1);
    EXPECT_EQ(textOf(box->contentList().first()), QStringLiteral("柜中秘密"));
    ASSERT_TRUE(box->contentList().first().attachment.has_value());
    EXPECT_EQ(box->contentList().first().attachment->size(), 1);
    EXPECT_FALSE(box->isFirstLoading());
    // The saved align time is the clock in seconds less 60, here 1749999940. The next pull sends
    // this value, so it asks for the last minute again.
    EXPECT_EQ(AppStorageUtil::store().get(alignKey()).toInteger(), 1'750'000'000 - 60);
    const QJsonObject row = storedRow(QStringLiteral("b1"));
    EXPECT_EQ(row.value("is_vault").toInt(), 1);
    EXPECT_FALSE(row.value("secret_content").toString().isEmpty());
    EXPECT_FALSE(row.value("content").toString().contains(QStringLiteral("柜中秘密")));
    EXPECT_FALSE(row.value("attachment").toString().contains(QStringLiteral("a.png")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("柜中秘密")));
    // Values still waiting in memory must reach the file first, or the searches below would look
    // through old contents.
    AppStorageUtil::store().flush();
    const QByteArray kv = test::readAll(AppStorageUtil::store().filePath());
    EXPECT_FALSE(kv.contains("柜中秘密"));
    const QString sealedKey = *test::runTask(apis->getSecret());
    // The first 40 characters are enough for the search: it would find the whole key as well as a
    // shortened copy.
    EXPECT_FALSE(kv.contains(sealedKey.left(40).toLatin1())) << "only a digest of the key text is kept";
    EXPECT_TRUE(
        AppStorageUtil::store().get(QStringLiteral("u1") + SafetyBoxController::kSecretKeySuffix).isString());
}

// Pages hold 299 notes, so 700 arrive as 299 + 299 + 102, which takes three requests.
TEST_F(BoxListTest, SevenHundredChangedNotesArriveWholeAndTheAlignTimeFollowsTheLastPage) {
    ASSERT_TRUE(test::runTask(apis->getSecret()).has_value());
    auto& pullStore = service->state<local::NoteServiceState>().pullStore;
    // One note is sealed and then copied 700 times. Each copy keeps the matching nonce and sealed
    // text, so it still decrypts, and only the id and the update time differ.
    const QJsonObject one = sealedNote(QStringLiteral("x"), textOps(QStringLiteral("a")));
    for (int i = 0; i < 700; ++i) {
        QJsonObject n = one;
        n.insert("unique_id", QStringLiteral("v%1").arg(i));
        n.insert("update_time", 1711334300 + i);
        pullStore.push_back(pullItem(n));
    }
    auto box = openBox();
    ASSERT_EQ(pulls().size(), 3u);
    EXPECT_EQ(pulls()[2].queryValue("page"), "3");
    EXPECT_EQ(box->totalCount(), 700);
    // The pull stores everything, but the list shows one local page; totalCount() still tells the
    // full number.
    EXPECT_EQ(box->contentList().size(), SafetyBoxController::kPageSize);
    EXPECT_EQ(AppStorageUtil::store().get(alignKey()).toInteger(), services->clock.nowMs() / 1000 - 60);
}

TEST_F(BoxListTest, AFailingSecondPageKeepsTheOldAlignTime) {
    ASSERT_TRUE(test::runTask(apis->getSecret()).has_value());
    // This value differs from the default 1711334255, so the request shows which of the two was
    // used. It also lies one second before the first note's update time.
    AppStorageUtil::store().put(alignKey(), 1711334299);
    // Stores the hex SHA-256 of the current key text, which makes the controller see an unchanged
    // key. Without a matching digest it would ignore the stored align time and pull from the
    // default.
    AppStorageUtil::store().put(
        QStringLiteral("u1") + SafetyBoxController::kSecretKeySuffix,
        QString::fromLatin1(
            QCryptographicHash::hash(test::runTask(apis->getSecret())->toUtf8(), QCryptographicHash::Sha256)
                .toHex()));
    auto& pullStore = service->state<local::NoteServiceState>().pullStore;
    const QJsonObject one = sealedNote(QStringLiteral("x"), textOps(QStringLiteral("a")));
    // 300 notes are one more than a page of 299, so a second page has to be asked for.
    for (int i = 0; i < 300; ++i) {
        QJsonObject n = one;
        n.insert("unique_id", QStringLiteral("w%1").arg(i));
        n.insert("update_time", 1711334300 + i);
        pullStore.push_back(pullItem(n));
    }
    // The first page answers; the second does not.
    auto box = make();
    // A behaviour applies to a path, not to a page, so setting the failure beforehand would hit
    // page 1. It is set as the request for page 2 comes in and is limited to one answer.
    QObject::connect(service.get(), &local::LocalService::requestReceived, service.get(),
                     [this](const QString&, const QString& path) {
                         if (path == QLatin1String("/v1/pull/block") &&
                             service->requests().back().queryValue("page") == QLatin1String("2")) {
                             local::Behaviour down;
                             down.status = 502;
                             down.times = 1;
                             service->setBehaviour(QStringLiteral("/v1/pull/block"), down);
                         }
                     });
    test::runTask(box->onInit());
    ASSERT_EQ(pulls().size(), 2u);
    EXPECT_EQ(pulls()[0].queryValue("pull_align_time"), "1711334299") << "the key did not change";
    // The align time moves only after the whole pull has succeeded. Had it moved after page 1, the
    // note on page 2 would be passed over by the next pull.
    EXPECT_EQ(AppStorageUtil::store().get(alignKey()).toInteger(), 1711334299);
    EXPECT_FALSE(box->isFirstLoading()) << "the stored notes show all the same";
}

TEST_F(BoxListTest, AChangedKeyPullsFromTheDefaultAndAPullDuringAPullReturnsAtOnce) {
    // The stored digest "old" cannot equal a SHA-256 in hex, so the controller takes the key as
    // changed. The stored align time of 1800000000 must then be ignored, or older notes sealed
    // under the new key would be left out.
    AppStorageUtil::store().put(alignKey(), 1800000000);
    AppStorageUtil::store().put(QStringLiteral("u1") + SafetyBoxController::kSecretKeySuffix,
                                QStringLiteral("old"));
    local::Behaviour slow;
    // The delay keeps the first pull in flight long enough for a second one to be started beside
    // it.
    slow.delayMs = 300;
    service->setBehaviour(QStringLiteral("/v1/pull/block"), slow);
    auto box = make();
    QSignalSpy pulling(box.get(), &SafetyBoxController::isPullingChanged);
    // The task is kept instead of being run to its end, so the test can step in while the first
    // pull waits for its answer.
    auto opening = box->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return box->isPulling(); }, 15000));
    test::runTask(box->pullNoteList());
    EXPECT_TRUE(box->isPulling()) << "the running pull keeps the flag";
    test::runTask(std::move(opening));
    EXPECT_FALSE(box->isPulling());
    ASSERT_EQ(pulls().size(), 1u);
    EXPECT_EQ(pulls()[0].queryValue("pull_align_time"), "1711334255");
    // The stale 1800000000 has been overwritten by the default. An empty answer does not move the
    // time on to the clock less 60 seconds.
    EXPECT_EQ(AppStorageUtil::store().get(alignKey()).toInteger(), 1711334255)
        << "no items: the default stays";
}

TEST_F(BoxListTest, AFailedKeyFetchGoesBackToThePasswordAndAnotherUsersKeyServesNoOne) {
    local::Behaviour down;
    down.status = 500;
    service->setBehaviour(QStringLiteral("/v1/user/vault-secret"), down);
    // No key is held yet, so the failed fetch leaves nothing to decrypt with, and the opening ends
    // before any pull is sent.
    auto box = openBox();
    EXPECT_EQ(backToPassword, 1);
    EXPECT_TRUE(toasted(QStringLiteral("解密失败，请稍后重试")));
    EXPECT_TRUE(pulls().empty());

    // A default Behaviour takes the failure away again, so the next opening fetches the key and
    // leaves it held for u1.
    service->setBehaviour(QStringLiteral("/v1/user/vault-secret"), local::Behaviour{});
    auto first = openBox();
    EXPECT_TRUE(db::CryptoOfflineVaultSealer::heldKey().has_value());
    service->setBehaviour(QStringLiteral("/v1/user/vault-secret"), down);
    auto again = openBox();
    EXPECT_EQ(backToPassword, 1) << "the same user's key from the first opening still opens";
    // Only the user id given to the controller changes; the service still fails the fetch. The
    // held key belongs to u1, so it is not used as a fallback for u2 but dropped.
    auto other = make(QStringLiteral("u2"));
    test::runTask(other->onInit());
    EXPECT_EQ(backToPassword, 2);
    EXPECT_FALSE(db::CryptoOfflineVaultSealer::heldKey().has_value()) << "u1's key seals nothing of u2's";
}

TEST_F(BoxListTest, LiveChangesKeepTheListRight) {
    ASSERT_TRUE(test::runTask(apis->getSecret()).has_value());
    serve(sealedNote(QStringLiteral("b1"), textOps(QStringLiteral("one"))));
    serve(sealedNote(QStringLiteral("b2"), textOps(QStringLiteral("two")), {}, 1711334400));
    auto box = openBox();
    ASSERT_EQ(box->contentList().size(), 2);
    const int countBefore = box->menuCountGetter(std::nullopt);
    service->clearRequests();

    // An event must carry is_vault to count. Zero takes the note out of the list without any
    // request, while one, for an id that is not listed, starts a pull.
    box->onSyncEvent(QJsonObject{{"unique_id", "b2"}});
    EXPECT_EQ(box->contentList().size(), 2) << "without is_vault nothing happens";
    box->onSyncEvent(QJsonObject{{"unique_id", "b2"}, {"is_vault", 0}});
    EXPECT_EQ(box->contentList().size(), 1);
    EXPECT_TRUE(pulls().empty());
    box->onSyncEvent(QJsonObject{{"unique_id", "b3"}, {"is_vault", 1}});
    ASSERT_TRUE(test::waitUntil([&] { return !box->isPulling() && pulls().size() == 1; }, 15000));

    // A new note from the composer (which stored its sealed row) lands on top and is counted.
    const QJsonObject sealedFresh = sealedNote(QStringLiteral("b9"), textOps(QStringLiteral("nine")));
    ASSERT_TRUE(
        db::DBManager::instance()
            .execute(
                QStringLiteral(
                    "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, type, "
                    "is_vault, secret_content, nonce, update_time, create_time, is_archive, is_top) VALUES "
                    "('b9', 'b9', 'u1', 1, 1, 1, ?, ?, 1711334500, 1711334500, 0, 0)"),
                {sealedFresh.value("secret_content").toString(), sealedFresh.value("nonce").toString()})
            .ok());
    // The bean carries only sealed text and its nonce, so the text "nine" seen below proves that
    // the update itself decrypts the note before listing it.
    ContentBean fresh;
    fresh.unique_id = QStringLiteral("b9");
    fresh.type = QStringLiteral("text");
    fresh.secretContent = sealedFresh.value("secret_content").toString();
    fresh.nonce = sealedFresh.value("nonce").toString();
    test::runTask(box->updateNoteItemAsync(fresh, false));
    EXPECT_EQ(box->contentList().first().unique_id, QStringLiteral("b9"));
    EXPECT_EQ(textOf(box->contentList().first()), QStringLiteral("nine"));
    EXPECT_EQ(box->menuCountGetter(std::nullopt), countBefore + 1);

    // A replace of a note in inline edit keeps it in inline edit.
    ASSERT_TRUE(box->editContent(box->contentList().last()));
    // The copy is taken after editContent() has set the flag, so it carries isEdit into the
    // replace.
    ContentBean edited = box->contentList().last();
    ASSERT_TRUE(edited.isEdit.value_or(false));
    test::runTask(box->updateNoteItemAsync(edited, true));
    EXPECT_TRUE(box->contentList().last().isEdit.value_or(false));

    // Moving out deletes the local row and reloads the notes page.
    const ContentBean out = box->contentList().last();
    box->onMoveOut(out);
    EXPECT_TRUE(storedRow(out.unique_id.value()).isEmpty());
    EXPECT_EQ(notesReloads, 1);
}

TEST_F(BoxListTest, AnUndecryptableNoteIsFlaggedAndItsEditIsRefused) {
    ASSERT_TRUE(test::runTask(apis->getSecret()).has_value());
    QJsonObject broken = sealedNote(QStringLiteral("bad"), textOps(QStringLiteral("x")));
    // This is valid base64, but its 48 bytes were not made by sealing. Decoding therefore works
    // and decryption is the step that fails, with the nonce left untouched.
    broken.insert("secret_content", QString::fromLatin1(QByteArray(48, 'q').toBase64()));
    serve(broken);
    auto box = openBox();
    // The unreadable note stays in the list with a fixed text in place of its content; it is
    // neither dropped nor does it stop the opening.
    ASSERT_EQ(box->contentList().size(), 1);
    const ContentBean shown = box->contentList().first();
    EXPECT_TRUE(box->isUndecryptable(shown));
    EXPECT_EQ(textOf(shown), BoxNoteDecryption::kUndecryptableText);
    // The log is emptied so that the last check covers the refused edit alone: the refusal is
    // decided locally and sends nothing.
    service->clearRequests();
    EXPECT_FALSE(box->editContent(shown));
    EXPECT_FALSE(box->contentList().first().isEdit.value_or(false));
    EXPECT_TRUE(service->requests().empty());
}
