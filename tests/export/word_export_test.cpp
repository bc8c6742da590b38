// The Word export through the server's export: what is sent, the document written into the
// picked folder, one export at a time, and the failures of the request and the download.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include "export/export_word_service.h"
#include "export/progress_dialog_helper.h"
#include "foundation/file_dialog_service.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/export_state.h"
#include "support/recording_toast_notifier.h"
#include "transfer/transfer_fixture.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Runs an ExportWordService against the local server: the note is posted, the answered document is
// downloaded, and the file lands in a temporary folder. The fixture supplies the folder answer,
// the progress model and a fixed time, so a test can compare what the server recorded, which files
// exist and what the user was shown. The dialog service and the progress model sit in process-wide
// slots pointing at fixture members, so they are set before the export service is built and
// cleared before those members go.
class FolderDialogs final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest) override { co_return QStringList{folder}; }
    QString folder;
};

/// The text of word/document.xml inside a .docx.
QString documentXml(const QByteArray& docx) {
    zip_error_t error;
    zip_error_init(&error);
    // The last argument, 0, leaves the bytes with docx, so docx has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(docx.constData(), zip_uint64_t(docx.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    QString text;
    if (archive) {
        if (zip_file_t* file = zip_fopen(archive, "word/document.xml", 0)) {
            // A single read returns at most 1 << 20 = 1048576 bytes of the entry, so text past
            // that point is not in the result.
            QByteArray bytes(1 << 20, '\0');
            const zip_int64_t n = zip_fread(file, bytes.data(), zip_uint64_t(bytes.size()));
            // zip_fread answers -1 on failure; the clamp to 0 turns that into an empty text.
            text = QString::fromUtf8(bytes.left(qsizetype(std::max<zip_int64_t>(0, n))));
            zip_fclose(file);
        }
        zip_discard(archive);
    } else if (source) {
        // A successful open takes over the source, and zip_discard then frees it with the archive.
        // Only after a failed open is it still ours to free.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return text;
}

class WordExportTest : public test::TransferTest {
protected:
    void SetUp() override {
        // The base set-up comes first, before anything here asks service for its address.
        TransferTest::SetUp();
        client = std::make_unique<DioManager>(service->baseUrl(local::Role::api));
        dialogs.folder = out.path();
        FileDialogService::setInstance(&dialogs);
        ProgressDialogHelper::setModel(&panel);
        ExportWordDeps deps;
        deps.client = client.get();
        deps.sign = [](QString key) { return OssTokenManager::instance().getOssUrl(key); };
        deps.network = &network;
        // With the time fixed, the name of the written file can be predicted to the second.
        deps.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)); };
        word = std::make_unique<ExportWordService>(std::move(deps));
    }
    // The export service goes first because it was given raw pointers to client and network. The
    // process-wide slots are emptied while dialogs and panel are still alive.
    void TearDown() override {
        word.reset();
        FileDialogService::setInstance(nullptr);
        ProgressDialogHelper::setModel(nullptr);
        client.reset();
        TransferTest::TearDown();
    }
    // A reference into the running server, so a test can both read the recorded requests and
    // replace the whole state.
    local::ExportState& exports() { return service->state<local::ExportState>(); }
    QStringList written() const { return QDir(out.path()).entryList(QDir::Files); }

    // Text, picture, text, with three attachments of which only the image may be sent. The
    // picture's insert is JSON kept as a string, and its path matches the first attachment.
    static ContentBean pictureNote() {
        ContentBean note;
        note.unique_id = QStringLiteral("w1");
        note.title = QStringLiteral("周报");
        note.type = QStringLiteral("image");
        ContentItem first{QStringLiteral("第一段文字\n"), {}};
        ContentItem picture;
        picture.insert = QStringLiteral(R"({"styled-image":{"path":"u7/image/a.png"}})");
        picture.attributes.type = ElementType::image;
        note.content = ContentList{first, picture, ContentItem{QStringLiteral("第二段\n"), {}}};
        Media image;
        image.path = QStringLiteral("u7/image/a.png");
        image.name = QStringLiteral("a.png");
        Media audio;
        audio.path = QStringLiteral("u7/audio/b.mp3");
        audio.sourceType = 3;
        Media video;
        video.path = QStringLiteral("u7/video/c.mp4");
        video.sourceType = 4;
        note.attachment = MediaList{image, audio, video};
        return note;
    }

    QTemporaryDir out;
    FolderDialogs dialogs;
    ExportProgressModel panel;
    QNetworkAccessManager network;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<ExportWordService> word;
    test::RecordingToastNotifier toasts;
};

TEST_F(WordExportTest, ANoteGoesToTheServerAndItsDocumentIntoTheFolder) {
    const ContentBean note = pictureNote();
    test::runTask(word->exportWord(note));
    // The name is the title, an underscore and the fixed time: 2024-03-05 09:07:02 gives
    // 20240305090702.
    ASSERT_EQ(written(), QStringList{"周报_20240305090702.docx"});
    ASSERT_EQ(exports().wordRequests.size(), 1);
    const QJsonObject sent = exports().wordRequests.first();
    EXPECT_EQ(sent.value("title").toString(), QStringLiteral("周报"));
    EXPECT_FALSE(sent.contains("documentType"));
    // A missing key would give an undefined value, for which isNull() is false. So uploadUrl has
    // to be there as an explicit null, while documentType has to be left out.
    EXPECT_TRUE(sent.value("uploadUrl").isNull());
    const QJsonArray attachments = sent.value("attachments").toArray();
    ASSERT_EQ(attachments.size(), 1) << "audio and video stay out";
    EXPECT_TRUE(attachments.first().toObject().value("url").toString().contains("/cdn/"))
        << "the picture goes with a signed address";
    // The picture in the text is sent with a downloadable address; the note itself is unchanged.
    EXPECT_TRUE(QJsonDocument(sent.value("ops").toArray()).toJson().contains("/cdn/"));
    EXPECT_EQ(note.content->at(1).insert, pictureNote().content->at(1).insert);

    QFile file(QDir(out.path()).filePath(written().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString xml = documentXml(file.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("第一段文字")));
    EXPECT_TRUE(xml.contains(QStringLiteral("第二段")));
    EXPECT_EQ(panel.toastText(), ExportWordService::kSaved);
    EXPECT_FALSE(panel.panelShown());
    EXPECT_FALSE(ExportWordService::running());
}

TEST_F(WordExportTest, AnOfficialDocumentSendsItsTypeAndNoTitleOrEmbeds) {
    ContentBean note = pictureNote();
    note.type = QStringLiteral("text");
    test::runTask(word->exportGovernmentDocument(note));
    ASSERT_EQ(exports().wordRequests.size(), 1);
    const QJsonObject sent = exports().wordRequests.first();
    EXPECT_EQ(sent.value("documentType").toInt(), 1);
    // Again an explicit null: the title key is sent, but the note's title is not.
    EXPECT_TRUE(sent.value("title").isNull());
    EXPECT_TRUE(sent.value("attachments").toArray().isEmpty());
    for (const QJsonValue& op : sent.value("ops").toArray()) {
        EXPECT_TRUE(op.toObject().value("insert").isString()) << "no embed in the normal form";
        EXPECT_FALSE(op.toObject().value("attributes").toObject().contains("indent"));
    }
    EXPECT_EQ(written().size(), 1);
}

TEST_F(WordExportTest, OnlyOneWordExportRunsAtATime) {
    local::Behaviour slow;
    // The delay holds the first export in flight while the others are tried.
    slow.delayMs = 1500;
    service->setBehaviour("/v1/block/export", slow);
    // A QCoro task starts when it is called, so this export is already under way; it is kept in
    // first and run to its end below.
    auto first = word->exportWord(pictureNote());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/block/export").empty(); }, 15000));
    ASSERT_TRUE(ExportWordService::running());
    // Two tries, not one: if the first refusal cleared the running flag, the second try would get
    // through. The other id shows that the limit holds across notes, not per note.
    for (int i = 0; i < 2; ++i) {
        ContentBean other = pictureNote();
        other.unique_id = QStringLiteral("w2");
        test::runTask(word->exportWord(other));
    }
    const auto busy =
        std::count(toasts.calls.begin(), toasts.calls.end(), QStringLiteral("toast|有word正在后台导出|2000"));
    EXPECT_EQ(busy, 2) << "the second and the third are refused";
    test::runTask(std::move(first));
    // The refused exports never reached the server, and the first one was not disturbed by them.
    EXPECT_EQ(exports().wordRequests.size(), 1);
    EXPECT_EQ(written().size(), 1);
    EXPECT_FALSE(ExportWordService::running());
}

TEST_F(WordExportTest, FailuresShowTheErrorToastAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(local::LocalService&)> arrange;
        // Whether the general request failure is also reported through the toast notifier, next to
        // the export's own error in the panel.
        bool requestFailedToast;
    };
    const std::vector<Case> cases{
        {"the document cannot be downloaded (404)",
         [](local::LocalService& s) { s.state<local::ExportState>().storeDocument = false; }, false},
        {"the envelope is a failure",
         [](local::LocalService& s) {
             // A failing envelope makes the request itself fail, so both messages are expected. In
             // the other two cases the request succeeds and only the export's error shows.
             local::Behaviour refused;
             refused.envelopeCode = 500;
             s.setBehaviour("/v1/block/export", refused);
         },
         true},
        {"the answer has no data",
         [](local::LocalService& s) {
             local::Behaviour empty;
             empty.envelopeCode = 200;
             s.setBehaviour("/v1/block/export", empty);
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a clean server and toast list; otherwise storeDocument = false
        // from the first case would decide the later ones too.
        service->clearBehaviours();
        exports() = local::ExportState();
        toasts.calls.clear();
        c.arrange(*service);
        test::runTask(word->exportWord(pictureNote()));
        EXPECT_TRUE(written().isEmpty()) << c.what;
        EXPECT_EQ(panel.toastText(), ExportWordService::kFailed) << c.what;
        EXPECT_TRUE(panel.toastIsError()) << c.what;
        EXPECT_FALSE(panel.panelShown()) << c.what;
        const bool requestFailed = std::find(toasts.calls.begin(), toasts.calls.end(),
                                             QStringLiteral("toast|请求失败|2000")) != toasts.calls.end();
        EXPECT_EQ(requestFailed, c.requestFailedToast) << c.what;
        // The flag has to be released on each failure path, or the next case would be refused as
        // busy.
        EXPECT_FALSE(ExportWordService::running()) << c.what;
    }
}

}  // namespace
