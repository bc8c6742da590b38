/*
 * Checks how a clipboard reading travels from the native side to the editor. Nabrix asks the
 * "nabrix" channel and either turns the reply into a ClipboardData or falls back to the plain text
 * clipboard; ClipboardMonitor wraps that read and logs what fails, and MonitorClipboardSource
 * passes the reading on to the paste code. A scripted plug-in on one host plays the native side,
 * and a second host with nothing registered plays an absent one. The script sits in static fields
 * and the clipboard belongs to the whole process, so a test sets both before it starts a read and
 * the fixture resets them.
 */
#include "editor/clipboard_data.h"
#include "editor/clipboard_monitor.h"
#include "editor/custom_quill_controller.h"
#include "editor/monitor_clipboard_source.h"
#include "editor/nabrix.h"
#include "platform/plugin_api/method_channel.h"
#include "platform/plugin_api/plugin_registrar.h"
#include "platform/plugin_host.h"
#include "platform/plugin_messenger.h"

#include "support/test_support.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorlen;
using editor::ClipboardData;
using editor::ClipboardDataType;
using editor::ClipboardLogLevel;
using editor::ClipboardMonitor;
using editor::Nabrix;
using plugin::EncodableMap;
using plugin::EncodableValue;

namespace {

// A stand-in for the native side that answers "nabrix" with a scripted reply or error.
struct ScriptedNabrix final : plugin::Plugin {
    // Static because the registration function is a plain function and the handler captures
    // nothing. The value stays set between reads, so a test may change it after registering but
    // has to do so before the read.
    static inline EncodableValue reply;
    static inline bool answerWithError = false;
    // Wins over the other two fields: the late answer is an error whatever `reply` holds.
    static inline bool answerLater = false;

    static void registerWith(VorlenPluginRegistrar* handle) {
        auto* registrar = plugin::PluginRegistrarManager::instance().getRegistrar(handle);
        // The channel object ends with this function; the tests rely on the handler staying
        // registered with the messenger after that.
        plugin::MethodChannel channel(registrar->messenger(), "nabrix");
        channel.setMethodCallHandler(
            [](const plugin::MethodCall&, std::unique_ptr<plugin::MethodResult> result) {
                if (answerLater) {
                    // Answered from the event loop, after the call has returned.
                    QTimer::singleShot(0, [raw = result.release()] {
                        raw->error("busy", "clipboard busy");
                        // release() above took the result from its unique_ptr, so this lambda is
                        // the sole owner and has to free it after answering.
                        delete raw;
                    });
                } else if (answerWithError) {
                    result->error("busy", "clipboard busy");
                } else {
                    result->success(reply);
                }
            });
        registrar->addPlugin(std::make_unique<ScriptedNabrix>());
    }
};

// Keeps the level beside the text, so that a test can count errors apart from other lines.
struct LogLine {
    ClipboardLogLevel level;
    QString text;
};

class ClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // False is the native side's way of saying it has no reading, which sends the reader to
        // the text clipboard. A null reply means something else, see
        // ANullReplyIsNoReadingAndNoFailure.
        ScriptedNabrix::reply = EncodableValue(false);
        ScriptedNabrix::answerWithError = false;
        ScriptedNabrix::answerLater = false;
        QGuiApplication::clipboard()->clear();
        // Has to precede the first read: without the registration `_scripted` would behave just
        // like `_empty`.
        ASSERT_TRUE(_scripted.registerPlugin(QStringLiteral("scripted"), &ScriptedNabrix::registerWith).ok());
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The sink writes into this fixture's `_lines`, so a monitor or a pending read made from it
    // must not outlive the test. Monitors made in one test share the same log.
    ClipboardMonitor monitor(std::shared_ptr<const Nabrix> nabrix) {
        return ClipboardMonitor(std::move(nabrix), [this](ClipboardLogLevel level, const QString& line) {
            _lines.push_back({level, line});
        });
    }
    // A test passes its own reader to stand for a text clipboard that cannot be read; the default
    // reads the real one.
    std::shared_ptr<const Nabrix> scripted(Nabrix::TextReader reader = &Nabrix::toolkitPlainText) {
        return std::make_shared<const Nabrix>(_scripted.messenger(), std::move(reader));
    }
    // Its messenger has no handler for "nabrix", so the call finds nobody to answer it.
    std::shared_ptr<const Nabrix> missing() { return std::make_shared<const Nabrix>(_empty.messenger()); }
    [[nodiscard]] int errorLines() const {
        int n = 0;
        for (const auto& line : _lines)
            n += line.level == ClipboardLogLevel::Error ? 1 : 0;
        return n;
    }

    // Nothing is loaded from the temporary folder: this host gets its plug-in through
    // registerPlugin and the other stays empty.
    platform::PluginHost _scripted{QDir::tempPath()};
    platform::PluginHost _empty{QDir::tempPath()};
    std::vector<LogLine> _lines;
};

}  // namespace

TEST(ClipboardDataFromMap, ReadsTheReplyMapOfEachKind) {
    const struct {
        QVariant type;
        ClipboardDataType expected;
    } kinds[] = {
        {"text", ClipboardDataType::text},        {"image", ClipboardDataType::image},
        {"html", ClipboardDataType::html},        {"rtf", ClipboardDataType::rtf},
        {"file", ClipboardDataType::file},        {"svg", ClipboardDataType::unknown},
        {QVariant(), ClipboardDataType::unknown},
    };
    // An unfamiliar type such as "svg", or none at all, still gives a reading: it becomes unknown
    // and keeps its data.
    for (const auto& k : kinds) {
        const auto data = ClipboardData::fromMap({{"type", k.type}, {"data", "kept"}, {"timestamp", 1.0}});
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->type(), k.expected) << k.type.toString().toStdString();
        EXPECT_EQ(data->data(), QVariant("kept"));
    }

    // Numbers arrive as doubles and lose their fraction instead of being rounded: 1700000000123.9
    // gives 123 as the last milliseconds, not 124, and a size of 8.9 gives 8.
    const auto whole = ClipboardData::fromMap(
        {{"type", "html"}, {"timestamp", 1700000000123.9}, {"mimeType", "text/html"}, {"dataSize", 8.9}});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->timestamp().toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(whole->timestamp().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(whole->mimeType(), QStringLiteral("text/html"));
    EXPECT_EQ(whole->dataSize(), 8);

    // Taken before the parse, so a timestamp filled in from the current time cannot be earlier
    // than this.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto undated = ClipboardData::fromMap({{"type", "text"}, {"data", "x"}});
    ASSERT_TRUE(undated.has_value());
    EXPECT_GE(undated->timestamp().toMSecsSinceEpoch(), before);
    EXPECT_FALSE(undated->mimeType().has_value());
    EXPECT_FALSE(undated->dataSize().has_value());

    // One optional field of the wrong kind refuses the whole map, unlike an unfamiliar type, which
    // is let through as unknown.
    for (const QVariantMap& wrong : {QVariantMap{{"timestamp", "soon"}}, QVariantMap{{"dataSize", "big"}},
                                     QVariantMap{{"mimeType", 3}}}) {
        EXPECT_FALSE(ClipboardData::fromMap(wrong).has_value());
    }
}

// Markup may come as a map with both texts or as a bare string. A bare string counts as the
// formatted side only, so its plain text is absent; an empty "plainText" entry stays an empty
// string and is not turned into absent.
TEST(ClipboardDataDerived, GivesPlainAndFormattedTextByKind) {
    const QVariantMap markup{{"formatted", "<b>x</b>"}, {"plainText", "x"}};
    const struct {
        const char* name;
        ClipboardDataType type;
        QVariant data;
        std::optional<QString> plain;
        std::optional<QString> formatted;
    } cases[] = {
        {"html", ClipboardDataType::html, markup, "x", "<b>x</b>"},
        {"rtf", ClipboardDataType::rtf, QVariantMap{{"formatted", "{\\rtf1}"}, {"plainText", ""}}, "",
         "{\\rtf1}"},
        {"text", ClipboardDataType::text, "abc", "abc", std::nullopt},
        {"file", ClipboardDataType::file, QVariantList{"/a", "/b"}, std::nullopt, std::nullopt},
        {"image", ClipboardDataType::image, "bitmap_data", std::nullopt, std::nullopt},
        {"html as a string", ClipboardDataType::html, "<i>y</i>", std::nullopt, "<i>y</i>"},
        {"map without formatted", ClipboardDataType::html, QVariantMap{{"plainText", "p"}}, "p",
         std::nullopt},
        {"unknown keeps its data", ClipboardDataType::unknown, "raw", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ClipboardData data(c.type, c.data, QDateTime::currentDateTime(), std::nullopt, std::nullopt);
        EXPECT_EQ(data.plainText(), c.plain) << c.name;
        EXPECT_EQ(data.formattedContent(), c.formatted) << c.name;
    }
}

// The text form ends up in places such as logs, so copied content must not appear in it; absent
// fields are written as null.
TEST(ClipboardDataText, NamesTheFieldsButNeverTheData) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::LocalTime);
    const ClipboardData html(ClipboardDataType::html, QVariantMap{{"formatted", "secret"}}, at,
                             QStringLiteral("text/html"), 8);
    EXPECT_EQ(html.toString(), QStringLiteral("ClipboardData(type: ClipboardDataType.html, timestamp: ") +
                                   at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                                   QStringLiteral(", mimeType: text/html, dataSize: 8)"));
    EXPECT_FALSE(html.toString().contains(QStringLiteral("secret")));
    const ClipboardData bare(ClipboardDataType::unknown, {}, at, std::nullopt, std::nullopt);
    EXPECT_TRUE(bare.toString().endsWith(QStringLiteral("mimeType: null, dataSize: null)")));
    EXPECT_TRUE(bare.toString().contains(QStringLiteral("ClipboardDataType.unknown")));
}

TEST_F(ClipboardReaderTest, NativeFalseOrAMissingPluginFallsBackToTheTextClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    // Both routes must end in the same reading: a native side that answers false, and no native
    // side at all.
    for (const auto& nabrix : {scripted(), missing()}) {
        const auto result = test::runTask(nabrix->read());
        ASSERT_FALSE(result.failed());
        ASSERT_TRUE(result.data.has_value());
        EXPECT_EQ(result.data->type(), ClipboardDataType::text);
        EXPECT_EQ(result.data->data(), QVariant("abc"));
        EXPECT_EQ(result.data->mimeType(), QStringLiteral("text/plain"));
        EXPECT_EQ(result.data->dataSize(), 3);

        const auto viaMonitor = test::runTask(monitor(nabrix).getCurrentClipboardData());
        ASSERT_TRUE(viaMonitor.has_value());
        EXPECT_EQ(viaMonitor->dataSize(), 3);
    }
    // Falling back is normal operation, so it may not count as an error. Lines of other levels are
    // not checked here.
    EXPECT_EQ(errorLines(), 0);
}

// SetUp has emptied the clipboard and the scripted reply is false, so neither source has anything.
// The bare reader reports this as a failure; the monitor turns it into an empty result and a log
// line.
TEST_F(ClipboardReaderTest, NoTextAnywhereGivesNoneWithExactlyOneErrorLine) {
    const auto failed = test::runTask(scripted()->read());
    ASSERT_TRUE(failed.failed());
    EXPECT_FALSE(failed.data.has_value());

    const auto none = test::runTask(monitor(scripted()).getCurrentClipboardData());
    EXPECT_FALSE(none.has_value());
    // The direct read above has no monitor and so adds nothing; this single line comes from the
    // monitor's read.
    ASSERT_EQ(_lines.size(), 1u);
    EXPECT_EQ(_lines[0].level, ClipboardLogLevel::Error);
    EXPECT_TRUE(_lines[0].text.startsWith(QStringLiteral("获取当前剪切板数据失败: ")));
}

TEST_F(ClipboardReaderTest, AFailedFallbackReadIsLoggedAndGivesNone) {
    // An empty optional stands for a failed read of the text clipboard. The log then holds two
    // lines: the first for the read itself, the second for the plain text attempt that failed as
    // well.
    const auto unreadable = scripted([] { return std::optional<QString>(); });
    EXPECT_FALSE(test::runTask(monitor(unreadable).getCurrentClipboardData()).has_value());
    ASSERT_EQ(_lines.size(), 2u);
    EXPECT_TRUE(_lines[1].text.startsWith(QStringLiteral("降级获取纯文本数据也失败: ")));
}

// The size depends on the route. The two characters take three bytes each in UTF-8, so the plug-in
// reports 6, while the fallback counts UTF-16 units and reports 2. Code that compares sizes cannot
// assume one unit.
TEST_F(ClipboardReaderTest, ChineseTextCountsUtf8BytesNativelyAndUtf16UnitsThroughTheFallback) {
    const QFileInfo library(QStringLiteral(NABRIX_PLUGIN_PATH));
    platform::PluginHost native(library.absolutePath());
    // Loads the real plug-in library, so this part covers the native side and not the script.
    ASSERT_TRUE(native.load(library.fileName(), "NabrixPluginCApiRegisterWithRegistrar").ok());
    QGuiApplication::clipboard()->setText(QStringLiteral("你好"));

    // The temporary Nabrix lives until the end of this full expression, which covers the whole run
    // of the task.
    const auto viaPlugin = test::runTask(Nabrix(native.messenger()).read());
    ASSERT_TRUE(viaPlugin.data.has_value());
    EXPECT_EQ(viaPlugin.data->type(), ClipboardDataType::text);
    EXPECT_EQ(viaPlugin.data->plainText(), QStringLiteral("你好"));
    EXPECT_EQ(viaPlugin.data->dataSize(), 6);

    const auto viaFallback = test::runTask(missing()->read());
    ASSERT_TRUE(viaFallback.data.has_value());
    EXPECT_EQ(viaFallback.data->plainText(), QStringLiteral("你好"));
    EXPECT_EQ(viaFallback.data->dataSize(), 2);
}

// The reply's "data" map should hold both texts. Here "plainText" lies beside it at the top level,
// and the reader has to move it in, or plainText() would find nothing.
TEST_F(ClipboardReaderTest, MarkupRepliesAreReadAndMendedWhenAnEntryIsMissing) {
    ScriptedNabrix::reply = EncodableMap{{"type", "html"},
                                         {"timestamp", 1700000000000.0},
                                         {"mimeType", "text/html"},
                                         {"dataSize", int32_t(8)},
                                         {"data", EncodableMap{{"formatted", "<b>x</b>"}}},
                                         {"plainText", "x"}};
    const auto mended = test::runTask(scripted()->read());
    ASSERT_TRUE(mended.data.has_value());
    EXPECT_EQ(mended.data->type(), ClipboardDataType::html);
    EXPECT_EQ(mended.data->formattedContent(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(mended.data->plainText(), QStringLiteral("x"));

    // A map without "formatted" becomes the formatted entry itself.
    ScriptedNabrix::reply =
        EncodableMap{{"type", "rtf"}, {"data", EncodableMap{{"other", "y"}}}, {"plainText", "p"}};
    const auto wrapped = test::runTask(scripted()->read());
    ASSERT_TRUE(wrapped.data.has_value());
    const QVariantMap data = wrapped.data->data().toMap();
    // The whole map is nested under "formatted", so the result is {formatted: {other: y},
    // plainText: p} and no native data is lost.
    EXPECT_EQ(data.value("formatted"), QVariant(QVariantMap{{"other", "y"}}));
    EXPECT_EQ(wrapped.data->plainText(), QStringLiteral("p"));
}

TEST_F(ClipboardReaderTest, UnusableRepliesAndChannelErrorsFallBack) {
    QGuiApplication::clipboard()->setText(QStringLiteral("fallback"));
    // Each reply breaks at a different point: it is no map, its plain text is a number, its key is
    // not a string, or its timestamp is text. None may surface as a failure while the clipboard
    // holds text.
    const std::vector<EncodableValue> unusable = {
        EncodableValue("not a map"),
        EncodableMap{{"type", "html"}, {"data", EncodableMap{}}, {"plainText", int32_t(1)}},
        EncodableMap{{int32_t(1), "key that is not a string"}},
        EncodableMap{{"type", "text"}, {"timestamp", "soon"}},
    };
    for (const auto& reply : unusable) {
        ScriptedNabrix::reply = reply;
        const auto result = test::runTask(scripted()->read());
        ASSERT_TRUE(result.data.has_value());
        EXPECT_EQ(result.data->data(), QVariant("fallback"));
    }
    ScriptedNabrix::answerWithError = true;
    const auto afterError = test::runTask(scripted()->read());
    ASSERT_TRUE(afterError.data.has_value());
    EXPECT_EQ(afterError.data->type(), ClipboardDataType::text);

    // With no text left to fall back to, the failure must carry the channel's own error, so that
    // the cause is not lost.
    QGuiApplication::clipboard()->clear();
    const auto failed = test::runTask(scripted()->read());
    ASSERT_TRUE(failed.failed());
    EXPECT_TRUE(failed.error->contains(QStringLiteral("busy")));
}

// Null ends the read at once: the text on the clipboard is left alone, and the caller sees neither
// data nor an error. False would have given "ignored" instead.
TEST_F(ClipboardReaderTest, ANullReplyIsNoReadingAndNoFailure) {
    ScriptedNabrix::reply = EncodableValue();
    QGuiApplication::clipboard()->setText(QStringLiteral("ignored"));
    const auto result = test::runTask(scripted()->read());
    EXPECT_FALSE(result.failed());
    EXPECT_FALSE(result.data.has_value());
}

TEST_F(ClipboardReaderTest, TheProgramsMonitorReadsThroughItsOwnFolderAndFallsBack) {
    // No plug-in lies beside the test executable, so the program's channel has no native side.
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    const auto reading = test::runTask(ClipboardMonitor::instance().getCurrentClipboardData());
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->dataSize(), 3);
    // Shows that the reading above can only have come from the fallback, as nothing answers
    // "nabrix" on the program's own host.
    EXPECT_FALSE(platform::PluginHost::application().messenger()->hasHandler("nabrix"));
}

// Only the html kind sets isHtml. An rtf reading also carries formatted content but leaves the
// flag false, so the two fields have to be looked at together.
TEST_F(ClipboardReaderTest, TheMonitorSourceGivesTheEditorItsReadingOfEachKind) {
    const struct {
        EncodableValue reply;
        bool isHtml;
        std::optional<QString> plain;
        std::optional<QString> formatted;
    } cases[] = {
        {EncodableMap{
             {"type", "html"}, {"data", EncodableMap{{"formatted", "<b>x</b>"}}}, {"plainText", "x"}},
         true, "x", "<b>x</b>"},
        {EncodableMap{{"type", "rtf"}, {"data", EncodableMap{{"formatted", "{\\rtf1}"}}}, {"plainText", "r"}},
         false, "r", "{\\rtf1}"},
        {EncodableMap{{"type", "text"}, {"data", "plain"}}, false, "plain", std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedNabrix::reply = c.reply;
        const ClipboardMonitor reader = monitor(scripted());
        // The source is given a bare pointer to the monitor, which is therefore declared first and
        // destroyed last.
        editor::MonitorClipboardSource source(&reader);
        const auto reading = test::runTask(source.currentClipboardData());
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->isHtml, c.isHtml);
        EXPECT_EQ(reading->plainText, c.plain);
        EXPECT_EQ(reading->formattedContent, c.formatted);
    }

    // Nothing on the clipboard at all: no reading.
    ScriptedNabrix::reply = EncodableValue(false);
    const ClipboardMonitor reader = monitor(scripted());
    editor::MonitorClipboardSource source(&reader);
    // The reader's failure reaches the editor as an absent reading, not as an error.
    EXPECT_FALSE(test::runTask(source.currentClipboardData()).has_value());
}

TEST_F(ClipboardReaderTest, AControllerWithoutASourceReadsTheProgramsMonitor) {
    // The program's channel has no native side here, so the monitor's text fallback answers.
    QGuiApplication::clipboard()->setText(QStringLiteral("from clipboard"));
    editor::RichDocument doc;
    editor::CustomQuillController controller(&doc, [] {});
    // The argument differs from the clipboard text on purpose: the document must end up with the
    // clipboard's text, followed by the newline that closes it, and not with "given".
    test::runTask(controller.handlePasteWithHtmlDetection(QStringLiteral("given")));
    EXPECT_EQ(doc.plainText(), QStringLiteral("from clipboard\n"));
}

// The answer comes only once the event loop runs, which is inside runTask and so after the monitor
// is destroyed. The pending read must therefore hold what it still needs, the reader and the log
// sink, and not reach back into the monitor.
TEST_F(ClipboardReaderTest, AMonitorGoneBeforeTheReadingReturnsStillFallsBackSafely) {
    // The channel fails late and the clipboard is empty: the failure is logged after the await.
    ScriptedNabrix::answerLater = true;
    auto reader = std::make_unique<ClipboardMonitor>(monitor(scripted()));
    auto pending = reader->getCurrentClipboardData();
    // Drops the monitor while its read is still waiting; the fixture and its `_lines` stay alive
    // for the sink.
    reader.reset();
    EXPECT_FALSE(test::runTask(std::move(pending)).has_value());
    // The late failure is still logged, and only once.
    EXPECT_EQ(errorLines(), 1);
}
