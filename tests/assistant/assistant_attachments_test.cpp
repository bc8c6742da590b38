// Attachments of the input bar: the checks of a picked file, the copy, the upload and MD5 that
// both make an attachment ready, removal and failures; and the object key.
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <zip.h>

#include "assistant/assistant_fixture.h"
#include "transfer/upload_manager.h"

using namespace vorlen;
using namespace vorlen::assistant;
using namespace vorlen::assistant::test;
using vorlen::test::waitUntil;

namespace {

// Sets the length with resize instead of writing contents, which keeps the 20 MB cases cheap. Size
// 0 still leaves an existing file, a different case from a missing path. The path is returned so
// that calls can be nested.
QString writeSized(const QString& path, qint64 size) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));
    return path;
}

// QPdfWriter starts on its first page, so newPage is called only from the second one on: 51 pages
// take 50 calls. The painter is ended before returning because that finishes the document the page
// count is read from.
QString writePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.drawText(100, 100, QString::number(i + 1));
    }
    painter.end();
    return path;
}

/// A silent MPEG-1 layer III stream (32 kbit/s, 32 kHz, mono) of about `seconds`.
QString writeSilentMp3(const QString& path, int seconds) {
    // One frame carries 1152 samples, which at 32 kHz last 36 ms. At 32 kbit/s that is 1152 bits,
    // or 144 bytes. Apart from the four header bytes the frame stays zero.
    QByteArray frame(144, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x18);
    frame[3] = char(0xC0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Integer division by the 36 ms of a frame: 60 seconds give 1666 frames. The writing loop
    // rounds up to whole blocks of 1000, so 2000 frames or 72 seconds are written. For 31 minutes
    // it is 51666 frames, written as 52000.
    const int frames = seconds * 1000 / 36;
    QByteArray block;
    for (int i = 0; i < 1000; ++i) {
        block += frame;
    }
    for (int written = 0; written < frames; written += 1000) {
        f.write(block);
    }
    return path;
}

// Builds the smallest archive the tests need: a document part and, if appXml has a value, the
// properties part that holds the page count. With nullopt that part is left out altogether, which
// differs from a part without a Pages element.
QString writeDocx(const QString& path, const std::optional<QByteArray>& appXml) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The last argument 0 of zip_source_buffer leaves the bytes with the caller, and libzip reads
    // them only in zip_close. Both buffers must therefore live until then: this one is static, and
    // appXml belongs to the caller for the whole call.
    static const QByteArray doc("<w:document/>");
    zip_source_t* d = zip_source_buffer(z, doc.constData(), zip_uint64_t(doc.size()), 0);
    zip_file_add(z, "word/document.xml", d, ZIP_FL_OVERWRITE);
    if (appXml) {
        zip_source_t* a = zip_source_buffer(z, appXml->constData(), zip_uint64_t(appXml->size()), 0);
        zip_file_add(z, "docProps/app.xml", a, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return path;
}

// Runs the real input bar of one opened assistant with its surroundings replaced: picks return
// prepared values, copies go to a temporary directory, and upload tasks are only collected in a
// list. No upload finishes by itself; a test emits taskChanged on the manager to report its
// outcome.
class AttachmentsTest : public AssistantTest {
protected:
    void SetUp() override {
        AssistantTest::SetUp();
#ifdef VORLEN_PDF_PAGES_MODULE
        AiAssistantFileMetadataReader::setPdfModulePath(QStringLiteral(VORLEN_PDF_PAGES_MODULE));
#endif
        uploads = std::make_unique<UploadManager>();
        metadata = std::make_shared<AiAssistantFileMetadataReader>();
        a = &open();
        AttachmentDeps d;
        // Reads nextFile when the bar asks, so a test must set it before selecting. The offered
        // extensions are kept for a later check.
        d.pickFile = [this](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
            offered = extensions;
            co_return nextFile;
        };
        d.pickImages = [this]() -> QCoro::Task<std::optional<QStringList>> { co_return nextImages; };
        // Files are stored as kind/id.suffix, so a PDF picked first lands in file/id-1.PDF. The
        // directory is made first because QFile::copy does not create it. A failed copy falls back
        // to the source path but is counted too, so zero copies means that none was tried.
        d.copyIn = [this](const QString& source, const QString& kind, const QString& id) {
            QDir().mkpath(data.filePath(kind));
            const QString target = data.filePath(kind + "/" + id + "." + QFileInfo(source).suffix());
            ++copies;
            return QFile::copy(source, target) ? target : source;
        };
        d.uploads = uploads.get();
        d.addUpload = [this](const UploadTask& t) { queued.append(t); };
        d.homePath = data.path();
        d.userId = [] { return QStringLiteral("4242"); };
        d.environment = [] { return AppEnvironment::release; };
        d.metadata = metadata;
        // Counts up before use, so the first attachment is id-1, the second id-2. The tests rely
        // on these names to find an attachment's key, path and preparation.
        d.newId = [this] { return QStringLiteral("id-%1").arg(++ids); };
        a->bar->setAttachmentDeps(d);
    }
    // The bar's dependencies hold a raw pointer to the upload manager and lambdas that use this
    // fixture. The assistants are therefore dropped before the manager, and the borrowed pointer
    // to one of them is cleared first.
    void TearDown() override {
        a = nullptr;
        assistants.clear();
        uploads.reset();
        AssistantTest::TearDown();
    }
    QString file(const QString& name, qint64 size) {
        return writeSized(picked.filePath(name), size);
    }
    // Clears the toasts so that those seen afterwards belong to this pick. The returned task is
    // dropped rather than awaited, so callers must wait for a toast, a queued upload or a listed
    // attachment.
    void pick(const QString& path) {
        nextFile = path;
        toasts.clear();
        (void)a->bar->selectFile();
    }
    // Changes nothing but the status, so the event still carries the identity of the queued task
    // it answers.
    UploadTask completed(const UploadTask& t) {
        UploadTask done = t;
        done.status = UploadStatus::completed;
        return done;
    }
    const ContentAnalysi& at(int i) const {
        return a->bar->selectedList().at(i);
    }

    // The home of the copies, kept apart from the directory of picked files so that a copy cannot
    // collide with its source.
    QTemporaryDir data;
    QTemporaryDir picked;
    std::unique_ptr<UploadManager> uploads;
    std::shared_ptr<AiAssistantFileMetadataReader> metadata;  // the real readers
    // Borrowed from the fixture's assistants; valid from SetUp until TearDown clears them.
    Assistant* a = nullptr;
    std::optional<QString> nextFile;
    std::optional<QStringList> nextImages;
    QStringList offered;
    QList<UploadTask> queued;
    int copies = 0;
    int ids = 0;
};

}  // namespace

TEST_F(AttachmentsTest, APickedFileIsCheckedBeforeAnyCopyAndRefusedWithTheLimitInWords) {
    const QString pdf51 = writePdf(picked.filePath("long.pdf"), 51);
    const QString mp3 = writeSilentMp3(picked.filePath("talk.mp3"), 31 * 60);
    const struct {
        QString path;
        QString toast;
    } cases[] = {
        {file("over.pdf", 20971521), QStringLiteral("文件大小不能超过20MB")},
        {pdf51, QStringLiteral("文档页数不能超过50页")},
        {mp3, QStringLiteral("文件时长不能超过30分钟")},
        {file("noext", 10), QStringLiteral("暂不支持该文件类型")},
        {file("dot.", 10), QStringLiteral("暂不支持该文件类型")},
        {file("empty.txt", 0), QStringLiteral("不能上传空文件")},
        {picked.filePath("missing.txt"), QStringLiteral("文件不存在")},
        {writeDocx(picked.filePath("p51.docx"), QByteArray("<Properties><Pages>51</Pages></Properties>")),
         QStringLiteral("文档页数不能超过50页")},
    };
    // The refusal can come after pick returns, hence the wait. Comparing the whole list also shows
    // that no second toast has joined the first by then.
    for (const auto& c : cases) {
        pick(c.path);
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); })) << c.path.toStdString();
        EXPECT_EQ(toasts, QStringList{c.toast}) << c.path.toStdString();
    }
    EXPECT_EQ(copies, 0);
    EXPECT_TRUE(a->bar->selectedList().isEmpty());
    EXPECT_TRUE(offered.contains("pdf") && offered.contains("docx"));
}

TEST_F(AttachmentsTest, FilesAtTheLimitOrWithUnknownPagesAreAttachedAndUploaded) {
    // Exactly 20 × 1024 × 1024 bytes, the largest size accepted; one byte more is refused in the
    // test above.
    const QString exact = file("Report.PDF", 20971520);
    const QString damaged = file("damaged.pdf", 10);  // no readable page count
    const QString fifty = writePdf(picked.filePath("fifty.pdf"), 50);
    const QString shortTalk = writeSilentMp3(picked.filePath("short.mp3"), 60);
    const QString noSound = file("noise.mp3", 100);  // no readable play time
    const QString docxNone = writeDocx(picked.filePath("none.docx"), std::nullopt);
    const QString docxZero = writeDocx(picked.filePath("zero.docx"), QByteArray("<ep:Pages>0</ep:Pages>"));
    const QString docxMissing = writeDocx(picked.filePath("miss.docx"), QByteArray("<Properties/>"));
    int n = 0;
    // Waiting for each upload before the next pick keeps the order fixed, so position 0 and id-1
    // both belong to the first path in this list.
    for (const QString& path : {exact, damaged, docxNone, docxZero, docxMissing, fifty, shortTalk, noSound}) {
        pick(path);
        ++n;
        ASSERT_TRUE(waitUntil([&] { return queued.size() == n; })) << path.toStdString();
    }
    EXPECT_TRUE(toasts.isEmpty());
    ASSERT_EQ(a->bar->selectedList().size(), 8);
    EXPECT_EQ(at(0).uploadType, upload_type::kUploading);
    EXPECT_EQ(at(0).contentType, content_type::kFile);
    // The Part's key form: environment, the user's SHA-256, the dialogue, files, id and extension.
    const QString user =
        QString::fromLatin1(QCryptographicHash::hash("4242", QCryptographicHash::Sha256).toHex());
    // The release environment gives the prefix pro, and the extension keeps the capitals of the
    // picked name. The path checked below is relative to the home directory.
    EXPECT_EQ(queued.first().url, "pro/ai-chat/" + user + "/" + dialogueOf(*a) + "/files/id-1.PDF");
    EXPECT_EQ(queued.first().blockTypeName, "file");
    EXPECT_EQ(queued.first().path, "/file/id-1.PDF");
}

TEST_F(AttachmentsTest, AnAttachmentIsReadyOnceBothItsUploadAndItsMd5AreInWhicheverOrder) {
    const QString path = file("notes.txt", 1000);
    const QString md5 = *fileMd5(path);
    // Upload first: the MD5 is still on its way when the completion comes.
    pick(path);
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 1; }));
    // Sent as soon as the task is queued. The attachment must remember the finished upload until
    // the hash arrives, so readiness is waited for rather than checked at once.
    Q_EMIT uploads->taskChanged(completed(queued.at(0)));
    ASSERT_TRUE(waitUntil([&] { return at(0).uploadType == upload_type::kReady; }));
    // MD5 first: wait for it before the completion.
    pick(path);
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 2; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto p = a->bar->preparation("id-2");
        return p && p->fileMd5.has_value();
    }));
    Q_EMIT uploads->taskChanged(completed(queued.at(1)));
    ASSERT_TRUE(waitUntil([&] { return at(1).uploadType == upload_type::kReady; }));
    // Both picks took the same file, so the hashes agree while the paths differ. Once ready, an
    // attachment's filePath is its object key, not the local copy.
    for (int i : {0, 1}) {
        EXPECT_EQ(at(i).filePath, queued.at(i).url);
        EXPECT_EQ(at(i).fileMd5, md5);
    }
}

TEST_F(AttachmentsTest, APausedUploadFailsAndALateEventAfterRemovalChangesNothing) {
    pick(file("a.txt", 10));
    pick(file("b.txt", 10));
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 2; }));
    // Paused is treated as a failure of the attachment, and the state is already changed when the
    // emit returns. A failed attachment then blocks sending until it is retried or removed.
    UploadTask paused = queued.at(0);
    paused.status = UploadStatus::paused;
    Q_EMIT uploads->taskChanged(paused);
    EXPECT_EQ(at(0).uploadType, upload_type::kFailed);
    toasts.clear();
    a->bar->sendOrStopClick();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("请重试或删除上传失败的文件")});

    // Taken while the attachment is still listed, since position 1 no longer exists after the
    // removal.
    const ContentAnalysi second = at(1);
    a->bar->removeSelectedFile(second);
    // This completion belongs to the removed id-2. It must neither bring the attachment back nor
    // touch id-1, the one left.
    Q_EMIT uploads->taskChanged(completed(queued.at(1)));
    ASSERT_EQ(a->bar->selectedList().size(), 1);
    EXPECT_EQ(at(0).fileId, "id-1");
    EXPECT_FALSE(a->bar->isPreparing("id-2"));
}

TEST_F(AttachmentsTest, AnEmptyDialogueIdFailsTheAttachmentWithoutAnUpload) {
    // The object key cannot be built without a dialogue id. The attachment is still listed, as
    // failed, but no task is queued for it.
    a->logic->dialogueModel().dialogueId = QString();
    pick(file("a.txt", 10));
    ASSERT_TRUE(waitUntil([&] { return !a->bar->selectedList().isEmpty(); }));
    EXPECT_EQ(at(0).uploadType, upload_type::kFailed);
    EXPECT_TRUE(queued.isEmpty());
}

TEST_F(AttachmentsTest, ImagesOverTwentyMegabytesStopThePickAndTenAreTheMostBeforeAPick) {
    // The images are taken in order: the first is exactly at the limit and stays attached, the
    // second is one byte over and ends the pick. The third is not reached, which is why just one
    // copy is counted.
    nextImages = QStringList{file("ok.png", 20971520), file("big.png", 20971521), file("later.png", 10)};
    (void)a->bar->selectPhoto();
    ASSERT_EQ(a->bar->selectedList().size(), 1);
    EXPECT_EQ(toasts.last(), QStringLiteral("选择的图片有大于20MB，请重新选择"));
    EXPECT_EQ(copies, 1);

    QStringList four;
    for (int i = 0; i < 8; ++i) {
        four << file(QString("p%1.jpg").arg(i), 10);
    }
    nextImages = four;
    (void)a->bar->selectPhoto();
    ASSERT_EQ(a->bar->selectedImageCount(), 9);
    // The limit looks at the count before the pick, not after it. With 9 images attached, five
    // more are accepted and make 14; the next attempt is refused and the count stays.
    nextImages = four.mid(0, 5);
    (void)a->bar->selectPhoto();
    EXPECT_EQ(a->bar->selectedImageCount(), 14);
    toasts.clear();
    (void)a->bar->selectPhoto();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("最多选择10张图片")});
    EXPECT_EQ(a->bar->selectedImageCount(), 14);
    EXPECT_EQ(queued.last().blockTypeName, "image");
    EXPECT_TRUE(queued.last().url.contains("/images/"));
}

TEST(AssistantFileTools, LimitsInWordsAndTheKeyNeedsEveryId) {
    const struct {
        std::optional<qint64> bytes;
        const char* text;
    } sizes[] = {{20971520, "20MB"},
                 {1073741824, "1GB"},
                 {3072, "3KB"},
                 {1000, "1000字节"},
                 {std::nullopt, "配置限制"}};
    // A size is given in the largest unit that divides it evenly: 3072 is 3 × 1024 and becomes
    // 3KB, while 1000 stays in bytes. Without a value a general wording takes the number's place.
    for (const auto& s : sizes) {
        EXPECT_EQ(formatFileSizeLimit(s.bytes), QString::fromUtf8(s.text));
    }
    // Durations follow the same rule in milliseconds: 1800000 is 30 × 60000, 45000 is 45 × 1000,
    // and 1500 is no whole number of seconds, so it stays as it is.
    EXPECT_EQ(formatDurationLimit(1800000), QStringLiteral("30分钟"));
    EXPECT_EQ(formatDurationLimit(45000), QStringLiteral("45秒"));
    EXPECT_EQ(formatDurationLimit(1500), QStringLiteral("1500毫秒"));
    // Each row leaves out a different one of the file, dialogue and user ids. Any single gap must
    // give the error instead of a key with an empty segment.
    for (const auto& ids : {std::array<QString, 3>{"", "d", "u"}, {"f", "", "u"}, {"f", "d", ""}}) {
        const auto key =
            AiAssistantOssPath::build(ids[0], ids[1], AppEnvironment::test, ".pdf", true, ids[2]);
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error(), AiAssistantOssPath::kMissingId);
    }
    // The dev environment shares the test prefix, whereas pre has its own.
    EXPECT_TRUE(AiAssistantOssPath::build("f", "d", AppEnvironment::dev, ".png", false, "1")
                    .value()
                    .startsWith("test/ai-chat/"));
    EXPECT_TRUE(AiAssistantOssPath::build("f", "d", AppEnvironment::pre, ".png", false, "1")
                    .value()
                    .startsWith("pre/ai-chat/"));
}
