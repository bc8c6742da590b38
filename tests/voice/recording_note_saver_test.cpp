// Saving a finished recording against the local service (storage and note routes) and the store
// opened as the program opens it: what the answers to the note's and its key points' posts may
// write back once they arrive.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "db/offline/offline_data.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/note_service_state.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_oss_helper.h"
#include "voice/append_info_widget_helper.h"
#include "voice/recording_note_saver.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class RecordingNoteSaverTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        DioManager::getInstance().setBaseUrl(service->baseUrl() + "/");
        DioManager::getInstance().setTimeouts(15000, 15000);
        UploadOSSHelper::inProgress().clear();
        db::OfflineData::setPoster({});
        RecordingNoteSaverDeps deps;
        deps.online = [] { return true; };
        saver = std::make_unique<RecordingNoteSaver>(deps);
    }
    void TearDown() override {
        saver.reset();
        TransferTest::TearDown();
    }
    /// A two-second recording without a speech task (a file note), its MP3 in a temporary folder.
    FinishedRecording recording(const QString& uid) {
        FinishedRecording r;
        r.noteId = uid;
        r.fileId = uid + QStringLiteral("-file");
        r.mp3Path = files.filePath(uid + QStringLiteral(".mp3"));
        QFile mp3(r.mp3Path);
        EXPECT_TRUE(mp3.open(QIODevice::WriteOnly));
        mp3.write(QByteArray(10'000, 'm'));
        r.duration = std::chrono::milliseconds(2000);
        r.text = QStringLiteral("会议记录");
        return r;
    }
    /// Saves the recording and waits until its post has been answered.
    void saveAndSettle(const FinishedRecording& r, const std::function<void()>& whilePosting = {}) {
        QSignalSpy settled(saver.get(), &RecordingNoteSaver::settled);
        ASSERT_TRUE(runTask(saver->save(r)).has_value());
        if (whilePosting) {
            ASSERT_TRUE(waitUntil([&] { return !posts(r.noteId).empty(); }, 15000));
            whilePosting();
        }
        ASSERT_TRUE(waitUntil([&] { return !settled.isEmpty(); }, 15000));
    }
    std::vector<QJsonObject> posts(const QString& uid) const {
        std::vector<QJsonObject> out;
        for (const auto& request : service->requestsTo(QStringLiteral("/v1/block/upload-block"))) {
            if (request.jsonBody().value("unique_id").toString() == uid) {
                out.push_back(request.jsonBody());
            }
        }
        return out;
    }
    db::RowMap note(const QString& uid) {
        const auto rows =
            db::DBManager::instance().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        return rows && !rows->isEmpty() ? rows->first() : db::RowMap{};
    }
    /// Posted twice (the first post and the re-send) and stored as sent.
    bool sentAndSettled(const QString& uid) {
        return posts(uid).size() >= 2 &&
               note(uid).value("isUploadSuccess").toInt() == int(UploadStatusType::uploadSuccess);
    }
    static QString textOf(const QJsonArray& content) {
        QString t;
        for (const QJsonValue& op : content) {
            t += op.toObject().value("insert").toString();
        }
        return t;
    }

    QTemporaryDir files;
    std::unique_ptr<RecordingNoteSaver> saver;
};

}  // namespace

// The note is listed at once and can be edited while its audio uploads and its post is out. The
// post's answer is about the text that went out: it must neither put that text back over the
// edit nor mark the edit sent; the next re-send carries it.
TEST_F(RecordingNoteSaverTest, AnEditWhileThePostIsOutKeepsItsTextAndIsSentNext) {
    local::Behaviour late;
    late.delayMs = 1500;
    late.times = 1;
    service->setBehaviour(QStringLiteral("/v1/block/upload-block"), late);
    saveAndSettle(recording("r1"), [&] {
        ASSERT_TRUE(db::DBManager::instance()
                        .execute(R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"改过的记录\n"}]', )"
                                 "update_time = update_time + 1 WHERE unique_id = 'r1'")
                        .ok());
    });
    const db::RowMap row = note("r1");
    EXPECT_EQ(textOf(QJsonDocument::fromJson(row.value("content").toString().toUtf8()).array()),
              "改过的记录\n");
    EXPECT_EQ(row.value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload)) << "still waiting";

    // The re-send posts a new note without awaiting its answer.
    runTask(db::OfflineData::uploadNewData());
    EXPECT_TRUE(waitUntil([&] { return sentAndSettled("r1"); }, 15000));
    const auto sent = posts("r1");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(textOf(sent.back().value("content").toArray()), "改过的记录\n");
}

// A server error or no answer is no verdict on the new note: it waits for the re-send instead
// of being marked failed, and the re-send posts it once.
TEST_F(RecordingNoteSaverTest, APostAnsweredWithoutAVerdictWaitsForTheReSend) {
    local::Behaviour failing;
    failing.status = 503;
    failing.envelopeCode = 503;
    failing.times = 1;
    service->setBehaviour(QStringLiteral("/v1/block/upload-block"), failing);
    saveAndSettle(recording("r2"));
    EXPECT_EQ(note("r2").value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_EQ(note("r2").value("noteStatus").toInt(), int(BlockActiveType::add));

    runTask(db::OfflineData::uploadNewData());
    EXPECT_TRUE(waitUntil([&] { return sentAndSettled("r2"); }, 15000));
    EXPECT_EQ(posts("r2").size(), 2u);
}

// A key point's post answered with a server error is no verdict: the record stays a new note
// waiting for the re-send (it was marked failed and settled, so nothing ever sent it), while a
// refusal still marks it failed.
TEST_F(RecordingNoteSaverTest, AKeyPointPostedIntoAServerErrorWaitsForTheReSendAndARefusalFails) {
    AppendInfoWidgetHelper points(
        [] { return std::optional<std::chrono::microseconds>(std::chrono::seconds(3)); });
    points.setAppendInfo(QStringLiteral("要点一"));
    points.setAppendInfo(QStringLiteral("要点二"));
    QList<ContentBean> records = points.getAppendInfoNote();
    ASSERT_TRUE(points.insertData(QStringLiteral("parent-1"), records));
    for (ContentBean& r : records) {
        r.parentId = QStringLiteral("parent-1");
    }
    const QString erring = records.at(0).unique_id.value_or(QString());
    const QString refused = records.at(1).unique_id.value_or(QString());
    service->state<local::NoteServiceState>().scripted.insert(erring, 500);
    service->state<local::NoteServiceState>().scripted.insert(refused, 400);
    QList<QStringList> done;
    points.synchronizeNote(records, [&](const QStringList& ids) { done << ids; });
    ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }, 15000));
    EXPECT_EQ(note(erring).value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    EXPECT_EQ(note(erring).value("noteStatus").toInt(), int(BlockActiveType::add));
    EXPECT_EQ(note(refused).value("isUploadSuccess").toInt(), int(UploadStatusType::uploadFail));

    service->state<local::NoteServiceState>().scripted.clear();
    runTask(db::OfflineData::uploadNewData());
    EXPECT_TRUE(waitUntil([&] { return sentAndSettled(erring); }, 15000));
    EXPECT_EQ(posts(erring).back().value("parent_id").toString(), "parent-1");
}
