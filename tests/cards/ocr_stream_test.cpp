// The image recognition stream: piece decoding, the real request against the local service over
// 127.0.0.1, and the background summary that writes the text into the stored note.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "local_service/routes/card_state.h"
#include "notes/cards/image_ocr_helper.h"
#include "notes/cards/ocr_result_writer.h"
#include "notes/cards/ocr_stream_decoder.h"
#include "notes/cards/ocr_task_store.h"
#include "notes/notes_fixture.h"
#include "support/fake_clock.h"

using namespace vorlen;
using namespace vorlen::notes::cards;

namespace {

// Follows recognised text from raw stream bytes to the stored note, one layer at a time. The
// decoding tests feed chunks straight into OcrStreamDecoder. The service tests send a real request
// and collect its pieces, or run the whole summary task, which reads the stream, hands the joined
// text to a writer and then reports one status to the task store. Recording and failing doubles
// stand at those two ends, so a test can see which step stopped the run and which error text came
// out.
QByteArray b64(const QString& text, bool padded = true) {
    QByteArray out = text.toUtf8().toBase64();
    if (!padded) {
        while (out.endsWith('=')) {
            out.chop(1);
        }
    }
    return out;
}

// Passing a decoder lets the caller read its counters afterwards; otherwise each call starts with
// a fresh one. finish() is needed for a last piece that no newline ended, such as the bare form
// below.
QStringList decodeAll(const QList<QByteArray>& chunks, OcrStreamDecoder* decoder = nullptr) {
    OcrStreamDecoder local;
    OcrStreamDecoder& d = decoder ? *decoder : local;
    QStringList out;
    for (const QByteArray& c : chunks) {
        out += d.feed(c);
    }
    out += d.finish();
    return out;
}

}  // namespace

TEST(OcrPieceDecoding, EveryPieceFormDecodesToTheSameText) {
    const QString text = QStringLiteral("识别文字ok");
    // The text is 14 bytes, four characters of three bytes and two of one. 14 leaves a remainder
    // of 2 when divided by 3, so the base64 ends in exactly one '='. Without that the unpadded
    // case would equal the padded one.
    const QByteArray padded = b64(text);
    ASSERT_TRUE(padded.endsWith('='));
    struct Case {
        const char* name;
        QByteArray input;
    } cases[] = {
        {"framed with a blank", "data: " + padded + "\n\n"},
        {"framed without a blank", "data:" + padded + "\n\n"},
        {"bare", padded},
        {"unpadded", "data: " + b64(text, false) + "\n\n"},
        {"over-padded", "data: " + padded + "=\n\n"},
        {"carriage returns", "data: " + padded + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll({c.input}), QStringList{text}) << c.name;
        // The single-piece function must cope with the prefix and the newlines by itself; only the
        // carriage returns are taken off for it.
        const Result<QString> direct = safeDecodeGoBase64(QString::fromLatin1(c.input).remove('\r'));
        ASSERT_TRUE(direct.ok()) << c.name;
        EXPECT_EQ(direct.value(), text) << c.name;
    }
}

TEST(OcrPieceDecoding, PiecesKeepTheirOrderAcrossAndWithinChunks) {
    const QByteArray a = "data: " + b64("第一段") + "\n\n";
    const QByteArray b = "data: " + b64("second") + "\n\n";
    const QByteArray c = "data: " + b64("третий", false) + "\n\n";
    EXPECT_EQ(decodeAll({a + b + c}), (QStringList{"第一段", "second", "третий"})) << "several in one chunk";
    EXPECT_EQ(decodeAll({a, b, c}), (QStringList{"第一段", "second", "третий"})) << "one per chunk";
    const QByteArray all = a + b + c;
    // Split at every byte: the texts joined are always the whole text, in order.
    for (int cut = 1; cut < all.size(); ++cut) {
        // A cut may fall inside the prefix, the base64 or the pair of newlines, so the decoder has
        // to hold an unfinished line until the next chunk. Only the joined text is compared, which
        // leaves open how many pieces it came in.
        EXPECT_EQ(decodeAll({all.left(cut), all.mid(cut)}).join(QString()),
                  QStringLiteral("第一段secondтретий"))
            << "cut at " << cut;
    }
    EXPECT_TRUE(decodeAll({"data:\n\n", "\n"}).isEmpty()) << "an empty event emits nothing";
}

TEST(OcrPieceDecoding, ABrokenPieceIsSkippedAndTheRestOfTheStreamStillArrives) {
    OcrStreamDecoder decoder;
    // The decoder is passed in so that the skipped piece can be counted; the list alone would show
    // only that it is missing.
    const QStringList out = decodeAll(
        {"data: " + b64("前") + "\n\n", "data: %%%not-base64%%%\n\n", "data: " + b64("后") + "\n\n"},
        &decoder);
    EXPECT_EQ(out, (QStringList{"前", "后"}));
    EXPECT_EQ(decoder.undecodablePieces(), 1);
    const Result<QString> bad = safeDecodeGoBase64(QStringLiteral("@@@"));
    ASSERT_FALSE(bad.ok());
    // Only the start of the message is fixed; the detail after the colon may vary.
    EXPECT_TRUE(bad.error().message.startsWith(QStringLiteral("Base64解码失败，可能数据不完整: ")));
}

TEST(OcrPieceDecoding, AnEndlessUnfinishedLineIsRefusedNotKept) {
    OcrStreamDecoder decoder;
    // Four such chunks already exceed the limit. With a limit of 1024, each would be 257 bytes and
    // four make 1028. The fifth shows that the decoder stays bounded when junk keeps coming.
    const QByteArray junk(OcrStreamDecoder::kMaxPendingBytes / 4 + 1, '#');
    for (int i = 0; i < 5; ++i) {
        (void)decoder.feed(junk);
    }
    EXPECT_LE(decoder.pendingBytes(), OcrStreamDecoder::kMaxPendingBytes);
    // The leading newline ends the refused line, and decoding picks up again with the next event.
    EXPECT_EQ(decoder.feed("\ndata: " + b64("still here") + "\n\n"), QStringList{"still here"});
}

namespace {

// Keeps the updates in call order, so a test can require exactly one status per run and check its
// error text.
class RecordingTasks final : public OcrTaskStore {
public:
    void updateTaskStatus(const QString& noteId, OcrTaskStatus status, const QString& errorMsg) override {
        events.append({noteId, status, errorMsg});
    }
    struct Event {
        QString noteId;
        OcrTaskStatus status;
        QString error;
    };
    QList<Event> events;
};

/// A store that refuses every write; it keeps what it was asked to write.
class FailingWriter final : public OcrResultWriter {
public:
    // The message is asserted later as the task's error, which shows that the writer's failure
    // reaches the task store unchanged.
    Result<ContentBean> writeOcrResult(const QString& uniqueId, const QString& markdown) override {
        asked.append({uniqueId, markdown});
        return Result<ContentBean>::failure(ErrorCode::kStorage, QStringLiteral("disk full"));
    }
    QList<std::pair<QString, QString>> asked;
};

}  // namespace

class OcrServiceTest : public test::NotesTest {
protected:
    local::OcrStreamScript& script() { return service->state<local::CardServiceState>().ocr; }
    // A request that gives no stream returns a marker instead of an empty list, so it cannot be
    // mistaken for a stream without pieces. The end counts as done with or without an error.
    QStringList streamed(const QStringList& ids, OcrKind kind) {
        QPointer<OcrStream> stream = test::runTask(
            ImageOcrHelper::ocrSingleStream(DioManager::getInstance(), Clock::system(), ids, kind));
        if (!stream) {
            return {QStringLiteral("<no stream>")};
        }
        QStringList pieces;
        bool done = false;
        stream->start([&](const QString& p) { pieces << p; },
                      [&](const std::optional<QString>&) { done = true; });
        // Both callbacks write into locals of this function, so it waits for the end before
        // returning.
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
        return pieces;
    }
    // Holds bare pointers to the writer and the recorder, so both must outlive the run.
    ImageOcrHelper::SummaryDeps deps(OcrResultWriter& writer) {
        return {&DioManager::getInstance(), &Clock::system(), &tasks, &writer};
    }
    // Reads the table itself, not a note handed back by the writer. The row has to exist, because
    // first() is used without a check.
    QString storedContent(const QString& uid) {
        return store()
            .select("SELECT content FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
            ->first()
            .value("content")
            .toString();
    }
    RecordingTasks tasks;
};

TEST_F(OcrServiceTest, TheRequestNamesTheFilesAndKindAndEveryServedFormArrivesInOrder) {
    const QByteArray padded = b64("甲");
    // The chunks break the events at awkward places. The third piece has a surplus '=' and gets
    // its newlines from the next chunk, the fourth has no prefix, and the fifth, 3 bytes and so 4
    // base64 characters, is complete in one chunk but ended only by the next.
    script().chunks = {"data: " + padded + "\n\n" + "data: " + b64("乙", false) + "\n\n",
                       "data: " + b64("丙") + "=", "\n\n" + b64("丁"), "\ndata: " + b64("戊").left(4),
                       b64("戊").mid(4) + "\n\n"};
    EXPECT_EQ(streamed({"f1", "f2"}, OcrKind::describeImage), (QStringList{"甲", "乙", "丙", "丁", "戊"}));
    const auto requests = service->requestsTo("/v1/ocr/ocr-stream-batch");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Both files go into a single request, their ids joined by a comma.
    EXPECT_EQ(requests[0].queryValue("file_ids"), "f1,f2");
    EXPECT_EQ(requests[0].queryValue("ocr_type"), "1");
}

TEST_F(OcrServiceTest, AServerErrorGivesNoStreamAndTheSummaryFailsWithItsText) {
    script().status = 500;
    EXPECT_EQ(streamed({"f1"}, OcrKind::extractText), QStringList{"<no stream>"});
    StoreOcrResultWriter writer(store(), "u1");
    // No note n1 is stored here: the run fails at the stream, before the writer is needed, as the
    // error text confirms.
    const Result<void> run = test::runTask(ImageOcrHelper::startAiSummaryTask(deps(writer), "n1", {"f1"}));
    EXPECT_FALSE(run.ok());
    ASSERT_EQ(tasks.events.size(), 1);
    EXPECT_EQ(tasks.events[0].status, OcrTaskStatus::failed);
    EXPECT_EQ(tasks.events[0].error, "Failed to get OCR stream.");
}

TEST_F(OcrServiceTest, AStalledStreamFailsTheSummaryAtSixtySeconds) {
    storeNote("n1", 1720000000);
    // Some text does arrive, so the last check shows that a partial result is not written either.
    script().chunks = {"data: " + b64("部分") + "\n\n"};
    script().stallAfterChunks = true;
    test::FakeClock clock;
    StoreOcrResultWriter writer(store(), "u1");
    auto d = deps(writer);
    d.clock = &clock;
    // The task is started without waiting for it, because the test has to move the clock while the
    // task is suspended.
    bool finished = false;
    Result<void> result = Result<void>::success();
    // The values come in as parameters, not captures: the lambda object dies at the end of this
    // statement, while the coroutine keeps its own copies of its parameters. The two references
    // point at locals that live on through the waits below.
    [](auto d, QString id, QStringList files, bool& finished, Result<void>& result) -> QCoro::Task<> {
        result = co_await ImageOcrHelper::startAiSummaryTask(d, id, files);
        finished = true;
    }(d, QStringLiteral("n1"), QStringList{QStringLiteral("f1")}, finished, result);
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/ocr/ocr-stream-batch").empty(); }));
    // The summary's own minute starts once the stream's head is in.
    ASSERT_TRUE(test::waitUntil(
        [&] { return clock.lastDueInMs() == std::optional<qint64>(ImageOcrHelper::kSummaryTimeoutMs); }));
    clock.advance(59000);
    // Gives a task that had been woken too early the chance to finish, so that the check after it
    // means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished) << "still waiting before 60 s";
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.ok());
    ASSERT_EQ(tasks.events.size(), 1);
    EXPECT_EQ(tasks.events[0].error, "Failed to get OCR stream,timeout");
    EXPECT_EQ(storedContent("n1"), R"([{"insert":"x\n"}])") << "nothing written";
}

TEST_F(OcrServiceTest, TheTextGoesIntoThePictureNoteWithoutALeadingEmptyLineThenTheTaskSucceeds) {
    // The note starts with nothing but an empty line, which is what must not end up above the
    // text.
    storeNote("n1", 1720000000, db::RowMap{{"content", R"([{"insert":"\n"}])"}, {"type", "2"}});
    script().chunks = {"data: " + b64("第一行") + "\n\n", "data: " + b64("\n第二行") + "\n\n"};
    QList<ContentBean> written;
    StoreOcrResultWriter writer(store(), "u1", [&](const ContentBean& n) { written << n; });
    ASSERT_TRUE(test::runTask(ImageOcrHelper::startAiSummaryTask(deps(writer), "n1", {"f1"})).ok());
    ASSERT_EQ(tasks.events.size(), 1);
    EXPECT_EQ(tasks.events[0].status, OcrTaskStatus::success);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].type, "textAndImage");
    // Checks what was stored, not what the callback received. The first op has to begin with the
    // recognised line, so the old newline did not stay in front.
    const QJsonArray ops = QJsonDocument::fromJson(storedContent("n1").toUtf8()).array();
    ASSERT_FALSE(ops.isEmpty());
    EXPECT_TRUE(ops.first().toObject().value("insert").toString().startsWith(QStringLiteral("第一行")))
        << storedContent("n1").toStdString();
    // The summary uses its own kind, 3, unlike the 1 sent for describing an image.
    EXPECT_EQ(service->requestsTo("/v1/ocr/ocr-stream-batch")[0].queryValue("ocr_type"), "3");
}

TEST_F(OcrServiceTest, ANoteThatCannotBeWrittenLeavesTheTaskFailed) {
    script().chunks = {"data: " + b64("文字") + "\n\n"};
    FailingWriter writer;
    EXPECT_FALSE(test::runTask(ImageOcrHelper::startAiSummaryTask(deps(writer), "n1", {"f1"})).ok());
    ASSERT_EQ(writer.asked.size(), 1);
    EXPECT_EQ(writer.asked[0].first, "n1") << "the text goes to the note whose pictures were read";
    EXPECT_EQ(writer.asked[0].second, QStringLiteral("文字"));
    ASSERT_EQ(tasks.events.size(), 1);
    EXPECT_EQ(tasks.events[0].noteId, "n1");
    EXPECT_EQ(tasks.events[0].status, OcrTaskStatus::failed);
    EXPECT_EQ(tasks.events[0].error, "disk full");

    StoreOcrResultWriter missing(store(), "u1");
    // The recorder collects over both runs, so it is emptied before the second one is counted.
    tasks.events.clear();
    EXPECT_FALSE(test::runTask(ImageOcrHelper::startAiSummaryTask(deps(missing), "gone", {"f1"})).ok());
    ASSERT_EQ(tasks.events.size(), 1);
    EXPECT_EQ(tasks.events[0].status, OcrTaskStatus::failed) << "a note deleted meanwhile is not a success";
}
