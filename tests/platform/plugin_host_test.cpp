/*
 * Runs plug-ins behind a PluginHost and calls them as a client would: a method name and arguments
 * are encoded, sent over a named channel through the host's messenger, and the answer is decoded
 * into a MethodReply. One plug-in is the real nabrix library, loaded from its folder; the other,
 * ScriptedPlugin, is linked in and picks its way of answering by method name. Its static members
 * are shared by the tests, so the fixture resets the counters before each one. The last tests send
 * raw bytes to reach cases that a well-behaved client doesn't produce.
 */
#include "platform/plugin_host.h"
#include "platform/method_channel_client.h"
#include "platform/plugin_api/method_channel.h"
#include "platform/plugin_api/plugin_registrar.h"
#include "platform/plugin_messenger.h"

#include "support/test_support.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

using namespace vorlen;
using platform::MethodChannelClient;
using platform::MethodReply;
using platform::PluginHost;
using plugin::EncodableMap;
using plugin::EncodableValue;

namespace {

// The path comes from the build. Its folder and file name are used separately, because load()
// takes a bare name within the host's folder.
const QFileInfo kPlugin(QStringLiteral(NABRIX_PLUGIN_PATH));
const QByteArray kExport("NabrixPluginCApiRegisterWithRegistrar");

// Each key must be a string, since the result of getIf is dereferenced directly. The set makes the
// comparison independent of order.
std::set<std::string> keysOf(const EncodableMap& map) {
    std::set<std::string> keys;
    for (const auto& entry : map)
        keys.insert(*entry.first.getIf<std::string>());
    return keys;
}

// A plug-in linked into the test, written against the same client wrapper as nabrix_plugin.
struct ScriptedPlugin final : plugin::Plugin {
    // Static, because the plug-in object is handed to the registrar and the tests have no pointer
    // to it.
    static inline int registrations = 0;
    static inline int destroyed = 0;
    // Holds the result of a "park" call until a test answers it.
    static inline std::unique_ptr<plugin::MethodResult> parked;

    ~ScriptedPlugin() override { ++destroyed; }

    // Has the signature of a plug-in's entry point, so registerPlugin() can call it with the
    // host's handle. The channel object is a local, yet the handler stays in place after it is
    // gone.
    static void registerWith(VorlenPluginRegistrar* handle) {
        ++registrations;
        auto* registrar = plugin::PluginRegistrarManager::instance().getRegistrar(handle);
        plugin::MethodChannel channel(registrar->messenger(), "scripted");
        channel.setMethodCallHandler(
            [](const plugin::MethodCall& call, std::unique_ptr<plugin::MethodResult> result) {
                if (call.method == "later") {
                    // Answered from the event loop, after the call has returned.
                    auto* raw = result.release();
                    // The timer's lambda takes over the released result: it must answer first and
                    // then delete it. The caller gets this reply only if it keeps the event loop
                    // running.
                    QTimer::singleShot(0, [raw] {
                        raw->success(EncodableValue("late"));
                        delete raw;
                    });
                } else if (call.method == "fail") {
                    result->error("E42", "went wrong", EncodableValue(int32_t(7)));
                } else if (call.method == "park") {
                    parked = std::move(result);
                } else if (call.method == "echo") {
                    result->success(call.arguments);
                } else if (call.method == "throw") {
                    // The result is still owned by the handler here, so unwinding destroys it
                    // unanswered and the caller receives "not implemented".
                    throw std::runtime_error("handler failed");
                }
                // Any other method drops its result unanswered.
            });
        // Ownership goes to the registrar, which is why the plug-in's destructor runs when the
        // host ends.
        registrar->addPlugin(std::make_unique<ScriptedPlugin>());
    }
};

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters outlive a test, so without the reset the counts of an earlier one would be
        // added.
        ScriptedPlugin::registrations = 0;
        ScriptedPlugin::destroyed = 0;
    }
    // Waits for the reply before returning, so the client on the stack lives as long as its call.
    static MethodReply call(PluginHost& host, const std::string& channel, const std::string& method,
                            EncodableValue arguments = {}) {
        MethodChannelClient client(host.messenger(), channel);
        return test::runTask(client.invokeMethod(method, std::move(arguments)));
    }
};

}  // namespace

TEST_F(PluginHostTest, LoadsNabrixByAbsolutePathAndAnswersTheClipboardMethod) {
    ASSERT_TRUE(kPlugin.isAbsolute() && kPlugin.isFile()) << kPlugin.filePath().toStdString();
    PluginHost host(kPlugin.absolutePath());
    const auto loaded = host.load(kPlugin.fileName(), kExport);
    ASSERT_TRUE(loaded.ok()) << loaded.error->toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));

    const MethodReply reply = call(host, "nabrix", "getCurrentClipboardData");
    ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
    const auto* map = reply.value.getIf<EncodableMap>();
    ASSERT_NE(map, nullptr);
    // Compares the whole key set, so an additional key fails just as a missing one does.
    EXPECT_EQ(keysOf(*map), (std::set<std::string>{"data", "dataSize", "mimeType", "timestamp", "type"}));
    EXPECT_EQ(map->at("type"), EncodableValue("text"));
    EXPECT_EQ(map->at("data"), EncodableValue("abc"));
    EXPECT_EQ(map->at("mimeType"), EncodableValue("text/plain"));
    // "abc" is three bytes long.
    EXPECT_EQ(map->at("dataSize"), EncodableValue(int32_t(3)));
    // The value changes from run to run, so just its type is checked.
    EXPECT_NE(map->at("timestamp").getIf<double>(), nullptr);

    // Arguments are ignored: the same reading comes back.
    const MethodReply withArguments =
        call(host, "nabrix", "getCurrentClipboardData", EncodableMap{{"ignored", int32_t(1)}});
    ASSERT_EQ(withArguments.kind, MethodReply::Kind::Success);
    EXPECT_EQ(withArguments.value.getIf<EncodableMap>()->at("data"), EncodableValue("abc"));

    // Only the exact name is answered.
    for (const char* other : {"getClipboard", "getCurrentClipboardDat", "getCurrentClipboardData "}) {
        EXPECT_EQ(call(host, "nabrix", other).kind, MethodReply::Kind::NotImplemented) << other;
    }
    // The clipboard is shared with later tests.
    QGuiApplication::clipboard()->clear();
}

TEST_F(PluginHostTest, RefusesNamesOutsideTheApplicationFolderAndMissingExports) {
    QTemporaryDir folder;
    // With the real library in the folder, a name is refused because of its form and not because
    // there is nothing to load.
    ASSERT_TRUE(QFile::copy(kPlugin.absoluteFilePath(), folder.filePath(kPlugin.fileName())));
    PluginHost host(folder.path());
    const QString nested = QStringLiteral("sub/") + kPlugin.fileName();
    const QString upward = QStringLiteral("../") + kPlugin.fileName();
    // A system library is on the search path but not in the folder, so it is not found.
    for (const QString& name : {QString(), nested, upward, QStringLiteral(".."), kPlugin.absoluteFilePath(),
                                QStringLiteral("libc.so.6"), QStringLiteral("nabrix_plugin")}) {
        EXPECT_FALSE(host.load(name, kExport).ok()) << name.toStdString();
    }
    // The library itself is found here; the lookup of its entry point fails, and the error names
    // the export.
    const auto wrongExport = host.load(kPlugin.fileName(), "NoSuchExport");
    ASSERT_FALSE(wrongExport.ok());
    EXPECT_TRUE(wrongExport.error->contains(QStringLiteral("NoSuchExport")));
    // None of the failed attempts may leave a handler behind.
    EXPECT_FALSE(host.messenger()->hasHandler("nabrix"));

    // A failed lookup must not block a later load of the same file.
    ASSERT_TRUE(host.load(kPlugin.fileName(), kExport).ok());
    EXPECT_TRUE(host.messenger()->hasHandler("nabrix"));
    EXPECT_TRUE(host.load(kPlugin.fileName(), kExport).ok());  // already there: not registered again
}

TEST_F(PluginHostTest, RepliesComeBackAsSuccessErrorNotImplementedOrMissingPlugin) {
    // No library is loaded from this folder, as the scripted plug-in is registered by function
    // pointer.
    PluginHost host(QDir::tempPath());
    ASSERT_TRUE(host.registerPlugin(QStringLiteral("scripted"), &ScriptedPlugin::registerWith).ok());

    const MethodReply late = call(host, "scripted", "later");
    ASSERT_EQ(late.kind, MethodReply::Kind::Success);
    EXPECT_EQ(late.value, EncodableValue("late"));

    // The list is encoded and decoded on the way there and again on the way back, so equality
    // covers both directions.
    const MethodReply echo = call(host, "scripted", "echo", EncodableValue(std::vector<double>{0.25, 4.0}));
    EXPECT_EQ(echo.value, EncodableValue(std::vector<double>{0.25, 4.0}));

    const MethodReply failed = call(host, "scripted", "fail");
    ASSERT_EQ(failed.kind, MethodReply::Kind::Error);
    EXPECT_EQ(failed.error.code, "E42");
    EXPECT_EQ(failed.error.message, "went wrong");
    EXPECT_EQ(failed.error.details, EncodableValue(int32_t(7)));

    // A result dropped unanswered still answers, with "not implemented".
    EXPECT_EQ(call(host, "scripted", "dropped").kind, MethodReply::Kind::NotImplemented);
    // Nobody listens on this channel, which is reported differently from a plug-in that doesn't
    // know the method.
    EXPECT_EQ(call(host, "nobody", "anything").kind, MethodReply::Kind::MissingPlugin);
    // A client without a messenger reports a missing plug-in instead of dereferencing null.
    MethodChannelClient orphan(nullptr, "scripted");
    EXPECT_EQ(test::runTask(orphan.invokeMethod("echo")).kind, MethodReply::Kind::MissingPlugin);
}

TEST_F(PluginHostTest, RegistersOnceAndDestroysThePluginWithTheHost) {
    {
        // The inner scope destroys the host before the last check.
        PluginHost host(QDir::tempPath());
        ASSERT_TRUE(host.registerPlugin(QStringLiteral("scripted"), &ScriptedPlugin::registerWith).ok());
        // Repeating a name succeeds without calling registerWith again, so the count stays at 1.
        ASSERT_TRUE(host.registerPlugin(QStringLiteral("scripted"), &ScriptedPlugin::registerWith).ok());
        EXPECT_EQ(ScriptedPlugin::registrations, 1);
        EXPECT_EQ(ScriptedPlugin::destroyed, 0);

        // A result the plug-in keeps answers later, after its call has returned.
        MethodChannelClient client(host.messenger(), "scripted");
        // The call is sent at once, not when it is awaited: the handler has already parked the
        // result when invokeMethod returns.
        auto parkedCall = client.invokeMethod("park");
        ASSERT_NE(ScriptedPlugin::parked, nullptr);
        ScriptedPlugin::parked->success(EncodableValue(true));
        // The static pointer is emptied while the host is still alive, so the result doesn't
        // outlast it.
        ScriptedPlugin::parked.reset();
        EXPECT_EQ(test::runTask(std::move(parkedCall)).value, EncodableValue(true));
    }
    EXPECT_EQ(ScriptedPlugin::destroyed, 1);
}

TEST(PluginRegistrarManager, RefusesAHostOfAnotherAbiVersion) {
    // The callbacks may be null here, as the check looks at sizes and versions.
    VorlenPluginHostApi api{sizeof(VorlenPluginHostApi), VORLEN_PLUGIN_API_VERSION, nullptr, nullptr,
                            nullptr};
    VorlenPluginRegistrar current{sizeof(VorlenPluginRegistrar), VORLEN_PLUGIN_API_VERSION, &api, nullptr};
    EXPECT_TRUE(plugin::PluginRegistrarManager::compatible(&current));
    VorlenPluginRegistrar newer = current;
    newer.version = VORLEN_PLUGIN_API_VERSION + 1;
    VorlenPluginHostApi smallApi = api;
    // Claims to be just two 32-bit fields long, 8 bytes, so the function pointers lie outside the
    // stated size.
    smallApi.struct_size = sizeof(uint32_t) * 2;
    VorlenPluginRegistrar truncated = current;
    // The handle itself is valid; it is refused because of the table it points to, so both
    // structures have to be checked.
    truncated.api = &smallApi;
    for (VorlenPluginRegistrar* handle : {&newer, &truncated, static_cast<VorlenPluginRegistrar*>(nullptr)}) {
        EXPECT_FALSE(plugin::PluginRegistrarManager::compatible(handle));
        // The same handles must give no registrar, so a plug-in can't register with a host it
        // doesn't match.
        EXPECT_EQ(plugin::PluginRegistrarManager::instance().getRegistrar(handle), nullptr);
    }
}

namespace {

// A method call whose arguments are `depth` lists, each holding the next.
QByteArray nestedListCall(const std::string& method, int depth) {
    // A call is the encoded method name followed directly by the encoded arguments, so the list
    // bytes can be appended by hand.
    const std::vector<uint8_t> name = plugin::StandardMessageCodec::encode(EncodableValue(method));
    QByteArray bytes(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
    for (int i = 0; i < depth; ++i) {
        // Two bytes for each level, the list type and a count of 1. Depth 3 gives six bytes, and
        // the null after the loop is the innermost element. No nested value has to be built in
        // memory.
        bytes.append(char(plugin::CodecType::List)).append(char(1));
    }
    bytes.append(char(plugin::CodecType::Null));
    return bytes;
}

// The reply of one raw message through the host's messenger.
std::optional<QByteArray> sendRaw(PluginHost& host, const std::string& channel, const QByteArray& message) {
    std::optional<QByteArray> answer;
    bool answered = false;
    // The callback writes to locals by reference, so the function has to wait for it before
    // returning.
    host.messenger()->send(channel, message, [&](std::optional<QByteArray> reply) {
        answered = true;
        answer = std::move(reply);
    });
    EXPECT_TRUE(test::waitUntil([&] { return answered; }, 15000));
    return answer;
}

}  // namespace

TEST_F(PluginHostTest, NothingThrownOnEitherSideCrossesThePluginBoundary) {
    PluginHost host(QDir::tempPath());
    ASSERT_TRUE(host.registerPlugin(QStringLiteral("scripted"), &ScriptedPlugin::registerWith).ok());
    // A plug-in handler that throws: the caller gets one answer and the plug-in goes on working.
    EXPECT_EQ(call(host, "scripted", "throw").kind, MethodReply::Kind::NotImplemented);
    EXPECT_EQ(call(host, "scripted", "echo", EncodableValue("still")).value, EncodableValue("still"));
    // A host reply handler that throws inside the plug-in's answer does not unwind into it.
    const std::vector<uint8_t> echo =
        plugin::StandardMethodCodec::encodeMethodCall({"echo", EncodableValue(int32_t(1))});
    int calls = 0;
    // Echo answers inside send(), so the throwing reply handler runs while the plug-in's code is
    // still on the stack.
    EXPECT_NO_THROW(host.messenger()->send(
        "scripted", QByteArray(reinterpret_cast<const char*>(echo.data()), qsizetype(echo.size())),
        [&](std::optional<QByteArray>) {
            ++calls;
            throw std::runtime_error("host failed");
        }));
    // The failed reply handler must not be called a second time with a fallback answer.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(call(host, "scripted", "echo", EncodableValue("after")).value, EncodableValue("after"));
}

TEST_F(PluginHostTest, NabrixAnswersACallNestedAHundredThousandDeepWithoutCrashing) {
    PluginHost host(kPlugin.absolutePath());
    ASSERT_TRUE(host.load(kPlugin.fileName(), kExport).ok());
    const auto deep = sendRaw(host, "nabrix", nestedListCall("getCurrentClipboardData", 100000));
    // There is a reply and it is empty; having no reply at all would mean something else.
    ASSERT_TRUE(deep.has_value());
    EXPECT_TRUE(deep->isEmpty());  // a malformed call: "not implemented"
    // Nesting within the bound is read as usual; the arguments are then ignored.
    const auto shallow = sendRaw(host, "nabrix", nestedListCall("getCurrentClipboardData", 200));
    ASSERT_TRUE(shallow.has_value());
    EXPECT_FALSE(shallow->isEmpty());
}
