/*
 * Checks the four-digit password box and the pasting of pictures, using simulated keys and the
 * real clipboard. For pasting, a fake supplies the list of copied files. That answer decides the
 * path: a list with entries has its picture files copied, anything else falls back to the bitmap
 * on the clipboard. The paster is tested directly as well as through the key listener that starts
 * it, with the copies going to a temporary folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/clipboard_image_paster.h"
#include "controls/password_input_model.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/password_input_widget.h"
#include "support/test_support.h"

using namespace vorlen::controls;

namespace {

/// The host channel is built with the shell; until then a fake answers for it.
class FakeClipboardFiles final : public ClipboardFileSource {
public:
    // Empty stands for a host that gives no answer. A test may also set a value that is not a
    // list, to see that it is treated like no files.
    std::optional<QVariant> answer;
    int calls = 0;
    QCoro::Task<std::optional<QVariant>> readFileFromClipboard() override {
        // Counted so that a test can tell how many pastes were started, even if one of them saved
        // nothing.
        ++calls;
        co_return answer;
    }
};

// Serves as file content and as clipboard data. The tests look at the names, number and place of
// the saved copies, not at what is in them.
const QByteArray kPngBytes = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");

struct PasteFixture {
    QTemporaryDir dir;
    FakeClipboardFiles files;
    // The returned dependencies point to this fixture's fake and capture the fixture itself, so it
    // must outlive the paster or listener built from them and must not be moved.
    ClipboardImagePaster::Deps deps() {
        ClipboardImagePaster::Deps d;
        d.files = &files;
        // Copies go to a subfolder while writeFile puts the sources beside it, so a file found in
        // the subfolder is a copy.
        d.newImagePath = [this](const QString& ext) {
            return ClipboardImagePaster::timestampedPath(dir.filePath("images"), ext);
        };
        d.clipboardImage = &ClipboardImagePaster::systemClipboardImage;
        return d;
    }
    // The file is closed when the local object goes out of scope on return, so the bytes are on
    // disk before the caller uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    // The clipboard takes ownership of the data object. The bytes are stored raw under the given
    // type, so a test can pair a type with content that does not match it.
    void putClipboardBytes(const char* mime, const QByteArray& bytes) {
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(mime), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
};

}  // namespace

TEST(PasswordInput, DigitsOnlyCompletesOnceAndEmptiesAfterTheTurn) {
    QStringList completed;
    PasswordInputWidget w([&](const QString& d) { completed << d; });
    w.resize(240, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.field()->setFocus();
    QTest::keyClicks(w.field(), "ab");
    EXPECT_TRUE(w.field()->text().isEmpty()) << "letters change nothing";
    QTest::keyClicks(w.field(), "12");
    EXPECT_EQ(w.model()->text(), "12");
    // Cells count from 0: after two digits the third cell, index 2, is the active one.
    EXPECT_EQ(w.activeCell(), 2);
    QTest::keyClick(w.field(), Qt::Key_Backspace);
    EXPECT_EQ(w.activeCell(), 1) << "the second cell is active again";
    EXPECT_TRUE(completed.isEmpty()) << "never for fewer than four";

    // Empties the leftover 1, so the paste starts from an empty box.
    w.field()->clear();
    // The letter is dropped and the remaining 1234 fills the box, so the paste completes it. No
    // events are processed before the next two checks: completion has to happen inside the key
    // press, and the emptying only later.
    QGuiApplication::clipboard()->setText("12a34");
    QTest::keyClick(w.field(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(completed, QStringList{"1234"}) << "completed at once";
    EXPECT_EQ(w.field()->text(), "1234");
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return w.field()->text().isEmpty(); }));
    EXPECT_TRUE(w.model()->text().isEmpty());

    QGuiApplication::clipboard()->setText("987654");
    QTest::keyClick(w.field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(completed, (QStringList{"1234", "9876"})) << "six digits: the first four";
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return w.model()->text().isEmpty(); }));
    QCoreApplication::processEvents();  // emptying the box completes nothing more
    EXPECT_EQ(completed.size(), 2);

    w.field()->clearFocus();
    // The key is sent to the field directly, so it arrives even though the field has no focus.
    QTest::keyClicks(w.field(), "5");
    EXPECT_EQ(w.activeCell(), -1) << "no highlighted cell without the focus";
}

TEST(PasswordInput, ASecondEntryTypedRightAfterTheOwnerEmptiedTheBoxCompletesToo) {
    // The safety box's password page empties the box on the step change inside the completion.
    QStringList completed;
    // The callback is written before the widget exists, so it reaches the widget through this
    // pointer, which is set before any key is typed.
    PasswordInputWidget* box = nullptr;
    PasswordInputWidget w([&](const QString& d) {
        completed << d;
        box->field()->clear();
    });
    box = &w;
    w.resize(240, 40);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.field()->setFocus();
    QTest::keyClicks(w.field(), "1234");
    QTest::keyClicks(w.field(), "5");
    // Runs whatever the first completion had queued. If that still emptied the box, the 5 typed in
    // the meantime would be lost and 678 would not complete 5678.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model()->text(), "5") << "the first entry's emptying leaves the next entry's digit";
    QTest::keyClicks(w.field(), "678");
    EXPECT_EQ(completed, (QStringList{"1234", "5678"}));
    // No events are processed between these two entries, so the second must be accepted while
    // anything the first one queued is still waiting.
    QTest::keyClicks(w.field(), "1234");
    QTest::keyClicks(w.field(), "4321");
    EXPECT_EQ(completed, (QStringList{"1234", "5678", "1234", "4321"})) << "typed before the loop turned";
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return w.model()->text().isEmpty(); }));
}

TEST(ClipboardImagePaste, CopiesImageFilesOrSavesTheBitmap) {
    struct Case {
        const char* name;
        // A function rather than a value, because the files have to be written into the folder of
        // the fixture made for that round.
        std::function<std::optional<QVariant>(PasteFixture&)> answer;
        QByteArray clipboard;
        QStringList extensions;
    };
    const QList<Case> cases = {
        {"a PNG file and a pdf",
         [](PasteFixture& f) {
             // The upper-case extension must be recognised and come out as png in lower case,
             // while the pdf is passed over.
             return QVariant(QVariantList{f.writeFile("A.PNG", kPngBytes), f.writeFile("b.pdf", "%PDF")});
         },
         kPngBytes,
         {"png"}},
        {"only a pdf: nothing, no bitmap",
         [](PasteFixture& f) {
             // The 7 is an entry that is not a path and must be skipped. A list with entries but
             // no picture saves nothing, although the clipboard holds a bitmap.
             return QVariant(QVariantList{f.writeFile("b.pdf", "%PDF"), 7});
         },
         kPngBytes,
         {}},
        {"no files: the PNG bitmap", [](PasteFixture&) { return std::nullopt; }, kPngBytes, {"png"}},
        {"an empty list: the bitmap",
         [](PasteFixture&) { return QVariant(QVariantList{}); },
         kPngBytes,
         {"png"}},
        {"unknown bytes still get png",
         [](PasteFixture&) { return QVariant(QString("x")); },
         "abcdefgh",
         {"png"}},
        {"JPEG bytes",
         [](PasteFixture&) { return std::nullopt; },
         QByteArray::fromHex("FFD8FFE000104A46"),
         {"jpg"}},
    };
    for (const Case& c : cases) {
        PasteFixture f;
        f.files.answer = c.answer(f);
        f.putClipboardBytes("image/png", c.clipboard);
        ClipboardImagePaster paster(f.deps());
        QStringList reported;
        // The returned list and the paths reported one by one must agree, in the same order.
        const QStringList saved =
            vorlen::test::runTask(paster.paste([&](const QString& p) { reported << p; }));
        EXPECT_EQ(saved, reported) << c.name;
        QStringList exts;
        for (const QString& p : saved) {
            exts << ClipboardImagePaster::extensionOf(p);
            EXPECT_TRUE(p.startsWith(f.dir.filePath("images"))) << c.name;
            EXPECT_TRUE(QFile::exists(p)) << c.name;
        }
        EXPECT_EQ(exts, c.extensions) << c.name;
    }
}

// A 1 GiB sparse file named like a picture: refused by its size before a byte is copied, with
// the reason shown, no copy left in the image folder and the UI thread never held up.
TEST(ClipboardImagePaste, AHugeFileNamedLikeAPictureIsRefusedWithoutCopyingIt) {
    PasteFixture f;
    const QString huge = f.dir.filePath("huge.png");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(1LL << 30));
    }
    const QString small = f.writeFile("small.png", kPngBytes);
    // The huge file comes first, so the test also shows that a refusal does not stop the files
    // after it.
    f.files.answer = QVariant(QVariantList{huge, small});
    QStringList refusals;
    ClipboardImagePaster::Deps deps = f.deps();
    deps.refused = [&](const QString& why) { refusals << why; };
    QWidget page;
    auto* edit = new QLineEdit(&page);
    QStringList pasted;
    CustomKeyboardListener listener(&page, deps, [&](const QString& p, QWidget*) { pasted << p; });
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    edit->setFocus();
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer ticker;
    // The timer can only fire while the event loop turns, so the longest gap between ticks shows
    // how long the thread was blocked. A copy of 300 ms on this thread would give a gap of at
    // least 300 and fail the limit of 100.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
    ticker.start(5);
    beat.start();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // Measures the key press by itself, since no tick can arrive while it is being handled.
    longest = std::max(longest, beat.restart());
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return pasted.size() == 1; }));
    ticker.stop();
    EXPECT_LT(longest, 100) << "the UI thread was held up";
    EXPECT_EQ(refusals, QStringList{ClipboardImagePaster::kTooLarge});
    const QStringList left = QDir(f.dir.filePath("images")).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_EQ(QFileInfo(pasted.first()).fileName(), left.first()) << "only the small picture";
}

TEST(ClipboardImagePaste, CtrlVOnTheListenerPastesOncePerPressNotPerRepeat) {
    PasteFixture f;
    // Carries both a picture and text: the picture is for the listener, the text for the field
    // that receives the same key.
    auto* data = new QMimeData;
    data->setData("image/png", kPngBytes);
    data->setText("hi");
    QGuiApplication::clipboard()->setMimeData(data);
    QWidget page;
    auto* edit = new QLineEdit(&page);
    QStringList pasted;
    CustomKeyboardListener listener(&page, f.deps(), [&](const QString& p, QWidget*) { pasted << p; });
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    edit->setFocus();

    // Three presses that must not paste a picture: V alone, Ctrl+Shift+V and Ctrl+C.
    QTest::keyClick(edit, Qt::Key_V);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    // Kept on purpose: a paste the keys do not start leaves nothing to await; one started would
    // have saved its copy by now on a quiet machine, and a loaded one can only hide it.
    QTest::qWait(20);
    EXPECT_TRUE(pasted.isEmpty()) << "only Ctrl+V";
    edit->clear();

    // Press and release are sent apart so that the two repeats fall between them, as with a held
    // key. The last argument of the event marks it as an auto-repeat.
    QTest::keyPress(edit, Qt::Key_V, Qt::ControlModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"), true);
    QApplication::sendEvent(edit, &repeat);
    QApplication::sendEvent(edit, &repeat);
    QTest::keyRelease(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return pasted.size() == 1; }));
    // A paste the repeats had started would land before the next real one, which pastes in turn.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return pasted.size() >= 2; }));
    EXPECT_EQ(pasted.size(), 2) << "held keys do not paste again";
    // Two reads for two real presses: the repeats did not even ask for the files.
    EXPECT_EQ(f.files.calls, 2);
    // Only the start is compared, because the field handles the repeats too and may have pasted
    // its text more than once.
    EXPECT_TRUE(edit->text().startsWith("hi"))
        << "the key still reaches the focused field, which pastes its text";
}
