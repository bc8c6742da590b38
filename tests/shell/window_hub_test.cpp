/*
 * Exercises the channel between the main window and its sub-windows, from single frames on a local
 * socket up to dispatching calls and quitting the program. The hub prepares a window by giving it
 * an id, a token and an environment; a process or an in-process client then connects with them,
 * and calls and replies travel as length-prefixed JSON. Incoming calls go on to the dispatcher,
 * which offers them to the event bus, the voice input broker and the long note receiver in that
 * order. Almost everything arrives through the event loop, so tests wait for a condition, while
 * expectations without a wait check that a callback ran at once.
 */
#include "shell/window_hub.h"
#include "shell/app_quitter.h"
#include "shell/multi_window_manager.h"

#include "foundation/app_storage_util.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vorlen;

namespace {

QString program() {
    // Resolved from the folder of the test binary, not from the working directory, so the tests
    // can be started from anywhere.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../vorlen_desktop"));
}

struct Received {
    // No real sender has this id: the main window is 0 and sub-windows count from 1.
    qint64 from = -1;
    QString method;
    QString argument;
};

class WindowHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        // The last value is the time in milliseconds that a window gets to close by itself before
        // it is killed.
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/vorlen", program(), 3000});
        ASSERT_TRUE(hub->listen().ok());
        QObject::connect(hub.get(), &WindowHub::callReceived,
                         [this](qint64 from, const QString& m, const QString& a) {
                             received.push_back({from, m, a});
                         });
    }
    // Members are destroyed in reverse order, which would take received away before the hub.
    // Resetting here keeps the vector alive while the hub shuts down, since the handler writes
    // into it.
    void TearDown() override { hub.reset(); }

    // A client in this process that connects as a prepared window (the channel is real).
    std::unique_ptr<WindowHubClient> connectAs(const WindowHub::Prepared& prepared,
                                               const QString& token = {}) {
        QProcessEnvironment env = prepared.environment;
        // A null token means the window's real one from its prepared environment; any other text
        // replaces it.
        if (!token.isNull()) {
            env.insert(WindowHub::kTokenEnv, token);
        }
        auto client = std::make_unique<WindowHubClient>(prepared.id, env);
        // Covers the socket connection only. The hub judges the token later, so a client with a
        // wrong one gets past this point and hears of the refusal through disconnected.
        EXPECT_TRUE(client->connectToHub().ok());
        return client;
    }

    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::vector<Received> received;
};

}  // namespace

TEST_F(WindowHubTest, CreatedWindowIsTheRealProgramListedUntilClosed) {
    QList<qint64> connected;
    QObject::connect(hub.get(), &WindowHub::windowConnected, [&](qint64 id) { connected << id; });
    const Result<qint64> first = hub->createWindow(QJsonObject{{"windowType", "imagePreview"}, {"index", 2}});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), 1);
    // The id is returned before the new process has reported in, so the test waits for its
    // connection before it asks the window anything.
    ASSERT_TRUE(test::waitUntil([&] { return connected.contains(1); }, 15000));
    EXPECT_EQ(hub->getAllSubWindowIds(), QList<qint64>{1});
    // The real sub-window answers with its screen's size.
    std::optional<QSize> screen;
    bool sized = false;
    hub->getScreenSize(1, [&](std::optional<QSize> s) {
        screen = s;
        sized = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return sized; }, 15000));
    ASSERT_TRUE(screen.has_value());
    EXPECT_GT(screen->width(), 0);

    bool closed = false;
    QElapsedTimer timer;
    timer.start();
    hub->closeWindow(1, [&] { closed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return closed; }, 15000));
    EXPECT_LT(timer.elapsed(), 2900);  // it closed when asked, it was not killed at the time-out
    EXPECT_TRUE(hub->getAllSubWindowIds().isEmpty());

    // An id already gone completes at once; ids are never reused.
    bool again = false;
    hub->closeWindow(1, [&] { again = true; });
    // Read without a wait: the callback has to run inside closeWindow itself.
    EXPECT_TRUE(again);
    // Preparing hands out an id without starting a process. It gets 2 although window 1 is gone.
    EXPECT_EQ(hub->prepareWindow({}).id, 2);
}

TEST_F(WindowHubTest, AnAuthenticatedCallReachesTheDispatcherWithTheSendersId) {
    // A name in front of :: is looked up among namespaces and types only, so bus:: below still
    // means the namespace despite this variable.
    EventBus bus;
    MultiWindowManager windows(bus);
    QObject::connect(hub.get(), &WindowHub::callReceived, &windows, &MultiWindowManager::handleCall);
    QVariantMap event;
    bus.on(bus::multiWindowManager.key(), [&](const QVariant& v) { event = v.toMap(); });

    const WindowHub::Prepared one = hub->prepareWindow({{"windowType", "x"}, {"note", "n1"}});
    const WindowHub::Prepared two = hub->prepareWindow({});
    auto client = connectAs(two);
    ASSERT_TRUE(test::waitUntil([&] { return !hub->getAllSubWindowIds().isEmpty(); }, 15000));
    // The first window is prepared but has neither a process nor a connection yet, so it is not
    // listed.
    EXPECT_EQ(hub->getAllSubWindowIds(), QList<qint64>{two.id});

    client->send(0, "onReceived", R"({"action":"sendMainCopyImageFromPreview"})");
    ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); }, 15000));
    EXPECT_EQ(received.front().from, two.id);
    EXPECT_EQ(received.front().method, "onReceived");
    // The argument names no sender, so the id has to come from the channel the call arrived on.
    EXPECT_EQ(event.value("fromWindowId").toLongLong(), two.id);
    EXPECT_EQ(event.value("call").toMap().value("method").toString(), "onReceived");

    // A main-window call reaches the client with sender 0; the first window's arguments are its own.
    auto first = connectAs(one);
    QJsonObject firstArgs;
    Received atClient;
    QObject::connect(first.get(), &WindowHubClient::argumentsReceived,
                     [&](const QJsonObject& a) { firstArgs = a; });
    QObject::connect(first.get(), &WindowHubClient::callReceived,
                     [&](qint64 from, const QString& m, const QString& a) {
                         atClient = {from, m, a};
                     });
    // Sent after both handlers are connected, so that the answer cannot arrive unheard.
    first->requestArguments();
    ASSERT_TRUE(test::waitUntil([&] { return !firstArgs.isEmpty(); }, 15000));
    EXPECT_EQ(firstArgs.value("note").toString(), "n1");
    hub->send(static_cast<int>(one.id), "onSend", "{}");
    ASSERT_TRUE(test::waitUntil([&] { return !atClient.method.isEmpty(); }, 15000));
    EXPECT_EQ(atClient.from, 0);
    EXPECT_EQ(atClient.method, "onSend");
}

TEST_F(WindowHubTest, AWrongTokenIsDroppedUnheardAndAnOversizedFrameClosesOnlyItsConnection) {
    const WindowHub::Prepared target = hub->prepareWindow({});
    auto impostor = connectAs(target, QStringLiteral("0").repeated(64));
    bool impostorGone = false;
    QObject::connect(impostor.get(), &WindowHubClient::disconnected, [&] { impostorGone = true; });
    // Sent without waiting for the verdict on the token, to show that a call from a refused
    // connection does not surface in received.
    impostor->send(0, "onReceived", "{}");
    ASSERT_TRUE(test::waitUntil([&] { return impostorGone; }, 15000));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(hub->getAllSubWindowIds().isEmpty());

    // An unknown id with some window's real token is refused as well.
    WindowHub::Prepared unknown = target;
    // The token stays valid for window 1, so what fails is its pairing with an id the hub never
    // gave out.
    unknown.id = 99;
    auto stranger = connectAs(unknown);
    bool strangerGone = false;
    QObject::connect(stranger.get(), &WindowHubClient::disconnected, [&] { strangerGone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return strangerGone; }, 15000));

    // The right token still gets in afterwards.
    auto good = connectAs(target);
    const WindowHub::Prepared other = hub->prepareWindow({});
    // A bare socket speaks the protocol by hand, because the test needs a length that the frame
    // encoder would not write for a small message.
    QLocalSocket raw;
    raw.connectToServer(other.environment.value(WindowHub::kServerEnv));
    ASSERT_TRUE(raw.waitForConnected(1000));
    // A correct hello comes first, so the size limit is tested on a connection that has already
    // been let in.
    raw.write(WindowFrameReader::encode(QJsonObject{
        {"op", "hello"}, {"id", other.id}, {"token", other.environment.value(WindowHub::kTokenEnv)}}));
    // Just the four length bytes, highest first, with no body behind them: the hub has to refuse
    // on the announced length without waiting for data.
    raw.write(QByteArray("\x01\x00\x00\x01", 4));  // 16 MiB + 1
    raw.flush();
    ASSERT_TRUE(test::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 15000));

    // This client was connected all along. Its call arriving now shows that closing the raw
    // connection left the others open.
    good->send(0, "onReceived", "still here");
    ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); }, 15000));
    EXPECT_EQ(received.front().from, target.id);
    EXPECT_EQ(received.front().argument, "still here");
}

TEST(WindowFrameReader, SplitsJoinedAndPartialFramesAndRefusesBadOnes) {
    WindowFrameReader reader;
    const QByteArray a = WindowFrameReader::encode({{"n", 1}});
    const QByteArray b = WindowFrameReader::encode({{"n", 2}});
    const QByteArray joined = a + b;
    // The cut falls three bytes into the second frame, inside its four-byte length. The first call
    // can deliver only the first frame, and the reader must keep the three bytes until the rest
    // comes.
    auto part = reader.append(joined.left(a.size() + 3));
    ASSERT_TRUE(part.ok());
    ASSERT_EQ(part.value().size(), 1);
    auto rest = reader.append(joined.mid(a.size() + 3));
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest.value().size(), 1);
    EXPECT_EQ(rest.value().front().value("n").toInt(), 2);

    const QByteArray max = QByteArray("\x01\x00\x00\x00", 4);  // exactly 16 MiB is allowed: waits for more
    EXPECT_TRUE(WindowFrameReader().append(max).ok());
    // A length of 3 and the body [1], which is valid JSON but an array where an object is
    // required. The size 7 is given because the text begins with zero bytes, where a constructor
    // that measures the string would stop.
    QByteArray notObject("\x00\x00\x00\x03[1]", 7);
    EXPECT_FALSE(WindowFrameReader().append(notObject).ok());
}

namespace {

struct Broker : VoiceInputBroker {
    // Borrowed and without a default: the test sets it before the first call, and the list must
    // outlive the object.
    std::vector<QString>* order;
    bool takes = false;
    bool throws = false;
    bool handleMethodCall(const QVariantMap& call, qint64) override {
        // Noted before the throw, so the order shows that the broker was reached even when it
        // fails.
        order->push_back("broker:" + call.value("method").toString());
        if (throws) {
            throw std::runtime_error("broker");
        }
        // True claims the call. That needs both the switch and the voice input prefix, so a broker
        // with takes set still passes onReceived on.
        return takes && call.value("method").toString().startsWith("multiWindowRealtimeVoiceInput");
    }
};
struct LongNote : LongNoteCallReceiver {
    std::vector<QString>* order;
    qint64 from = -1;
    void onWindowMethodCall(const QVariantMap& call, qint64 fromWindowId) override {
        order->push_back("longNote:" + call.value("method").toString());
        // Kept apart from the order list, so that the test can also check which window the call is
        // said to come from.
        from = fromWindowId;
    }
};

}  // namespace

TEST(MultiWindowDispatch, RunsEventThenBrokerThenLongNoteEachContained) {
    struct Case {
        QString method;
        bool brokerTakes;
        bool brokerThrows;
        bool listenerThrows;
        std::vector<QString> expected;
    };
    // The second row is the only one where the chain ends early: the broker claims a voice input
    // call, so the long note receiver does not see it. In the first row the broker is willing, but
    // the method lacks the prefix. A broker that throws counts as not having claimed the call, and
    // a listener that throws stops neither of the two after it.
    const std::vector<Case> cases{
        {"onReceived", true, false, false, {"event", "broker:onReceived", "longNote:onReceived"}},
        {"multiWindowRealtimeVoiceInputStart",
         true,
         false,
         false,
         {"event", "broker:multiWindowRealtimeVoiceInputStart"}},
        {"multiWindowRealtimeVoiceInputStop",
         false,
         false,
         false,
         {"event", "broker:multiWindowRealtimeVoiceInputStop", "longNote:multiWindowRealtimeVoiceInputStop"}},
        {"onReceived", false, true, false, {"event", "broker:onReceived", "longNote:onReceived"}},
        {"onReceived", false, false, true, {"event", "broker:onReceived", "longNote:onReceived"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        std::vector<QString> order;
        EventBus bus;
        bus.on(bus::multiWindowManager.key(), [&](const QVariant&) {
            order.push_back("event");
            if (c.listenerThrows) {
                throw std::runtime_error("listener");
            }
        });
        Broker broker;
        broker.order = &order;
        broker.takes = c.brokerTakes;
        broker.throws = c.brokerThrows;
        LongNote longNote;
        longNote.order = &order;
        MultiWindowManager windows(bus);
        windows.setVoiceInputBroker(&broker);
        windows.setLongNoteCallReceiver(&longNote);
        windows.handleCall(3, c.method, "{}");
        EXPECT_EQ(order, c.expected);
        // Three entries mean that the long note receiver was reached. In the claimed case its
        // sender is still -1.
        if (order.size() == 3) {
            EXPECT_EQ(longNote.from, 3);
        }
    }
}

namespace {
// Takes the place of the hub as transport and keeps each message with the window it was addressed
// to.
struct Recorder : editor::WindowCallSender {
    std::vector<std::tuple<int, QString, QString>> sent;
    void send(int windowId, const QString& method, const QString& jsonText) override {
        sent.emplace_back(windowId, method, jsonText);
    }
};
}  // namespace

TEST(MultiWindowDispatch, MessagesAreAddressedAndWrittenAsTheirJson) {
    struct Case {
        MultiWindowActionType action;
        QJsonObject data;
        QJsonObject expected;
    };
    // The action name is added to the data, but an action already in the data wins: in the second
    // row x stays and the name of the enum value is not written.
    const std::vector<Case> cases{
        {MultiWindowActionType::sendMainPopulateActiveNoteList,
         {{"markString", "abc"}},
         {{"action", "sendMainPopulateActiveNoteList"}, {"markString", "abc"}}},
        {MultiWindowActionType::sendMainCopyImageFromPreview, {{"action", "x"}}, {{"action", "x"}}},
        {MultiWindowActionType::none, {}, {{"action", "none"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            (MultiWindowActionParams{MultiWindowMethodType::onReceived, WindowType::main, c.action, c.data}
                 .toJson()),
            c.expected);
    }
    EXPECT_EQ(getWindowActionTypeWithName("sendMainCopyImageFromPreview"),
              MultiWindowActionType::sendMainCopyImageFromPreview);
    // Empty and unknown names fall back to none instead of failing, so the result alone does not
    // tell them from a literal "none".
    EXPECT_EQ(getWindowActionTypeWithName(""), MultiWindowActionType::none);
    EXPECT_EQ(getWindowActionTypeWithName("none"), MultiWindowActionType::none);
    EXPECT_EQ(getWindowActionTypeWithName("nope"), MultiWindowActionType::none);

    EventBus bus;
    Recorder sender;
    QList<qint64> open{2};
    MultiWindowManager windows(bus);
    // The manager asks for the open windows through this callback. It captures the list by
    // reference, so the assignment further down changes what the manager sees.
    windows.setTransport(&sender, [&] { return open; });
    windows.sendMiniInputWindowData(MultiWindowActionType::sendMiniInputPopulateActiveNoteListData, {});
    EXPECT_TRUE(sender.sent.empty());  // only window 2 exists
    open = {1, 2};
    windows.sendMiniInputWindowData(MultiWindowActionType::sendMiniInputPopulateActiveNoteListData,
                                    {{"k", 1}});
    ASSERT_EQ(sender.sent.size(), 1u);
    // Mini input messages are addressed to window 1, which is why nothing was sent while the list
    // held just window 2.
    EXPECT_EQ(std::get<0>(sender.sent[0]), 1);
    EXPECT_EQ(std::get<1>(sender.sent[0]), "onSend");
    EXPECT_EQ(QJsonDocument::fromJson(std::get<2>(sender.sent[0]).toUtf8()).object(),
              (QJsonObject{{"action", "sendMiniInputPopulateActiveNoteListData"}, {"k", 1}}));
    EXPECT_TRUE(windows.sendWindowWithParams({MultiWindowMethodType::onReceived,
                                              WindowType::main,
                                              MultiWindowActionType::sendMainSaveImageAsFromPreview,
                                              {}}));
    // The main window is 0 and is not in the list of open sub-windows, yet the message goes out.
    EXPECT_EQ(std::get<0>(sender.sent.back()), 0);
}

TEST(AppQuitter, QuitsOnceKillsASilentWindowAfterItsTimeOutAndLeavesTheStoreOnDisk) {
    test::TempHome home;
    QTemporaryDir runtime;
    // A sub-window that never answers the channel: a process that only sleeps.
    const QString silent = runtime.path() + "/silent.sh";
    {
        // The block closes the file before the hub starts it. That flushes the text, and Linux
        // refuses to execute a file that is still open for writing.
        QFile script(silent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // With exec the shell turns into sleep, so killing the process ends the sleeper itself and
        // leaves no child behind.
        script.write("#!/bin/sh\nexec sleep 30\n");
    }
    QFile::setPermissions(silent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WindowHub hub({runtime.path() + "/vorlen", silent, 400});
    ASSERT_TRUE(hub.listen().ok());
    ASSERT_TRUE(hub.createWindow({}).ok());
    // The script never connects, yet it is listed: a started process counts even before it reports
    // in.
    ASSERT_TRUE(test::waitUntil([&] { return !hub.getAllSubWindowIds().isEmpty(); }, 15000));

    AppStorageUtil::init();
    int exits = 0;
    int closes = 0;
    int exitCode = -1;
    AppQuitter quitter({&hub,
                        {},
                        [&] {
                            ++closes;
                            AppStorageUtil::close();
                        },
                        [&](int code) {
                            ++exits;
                            exitCode = code;
                        },
                        300});
    // Written right before the quit, so the reopened store shows whether the last value reached
    // the disk.
    AppStorageUtil::put("lastWord", "written just before");
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(quitter.quit());
    // The first call has started the quit, so the second is turned down and must not cause another
    // close or exit.
    EXPECT_FALSE(quitter.quit());
    ASSERT_TRUE(test::waitUntil([&] { return exits > 0; }, 15000));
    // The two waits add up: 400 ms for the silent window and the quitter's own 300 ms.
    EXPECT_GE(timer.elapsed(), 400 + 300);
    // The condition is never true, so this keeps waiting for the full 300 ms and gives a second
    // close or exit the chance to show itself.
    test::waitUntil([&] { return false; }, 300);  // nothing more arrives
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(hub.getAllSubWindowIds().isEmpty());

    AppStorageUtil::init();  // reopened from the file
    EXPECT_EQ(AppStorageUtil::get("lastWord").toString(), "written just before");
    AppStorageUtil::close();
}

TEST_F(WindowHubTest, CallsWithRepliesAndTheScreenSizeComeBackFromTheWindowAsked) {
    const WindowHub::Prepared one = hub->prepareWindow({});
    const WindowHub::Prepared two = hub->prepareWindow({});
    auto first = connectAs(one);
    auto second = connectAs(two);
    ASSERT_TRUE(test::waitUntil([&] { return hub->getAllSubWindowIds().size() == 2; }, 15000));
    first->setScreenSizeProvider([] { return QSize(1440, 900); });
    first->setCallHandler([](qint64 from, const QString& method, const QString& argument) {
        // The reply repeats what the handler was given, so one comparison checks sender, method
        // and argument together.
        return QJsonValue(QStringLiteral("%1:%2:%3").arg(from).arg(method, argument));
    });

    std::optional<QSize> size;
    bool sized = false;
    hub->getScreenSize(one.id, [&](std::optional<QSize> s) {
        size = s;
        sized = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return sized; }, 15000));
    EXPECT_EQ(size, QSize(1440, 900));

    std::optional<QJsonValue> result;
    bool answered = false;
    hub->callWithReply(one.id, "getNote", "n1", [&](std::optional<QJsonValue> r) {
        result = r;
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 15000));
    EXPECT_EQ(result, QJsonValue("0:getNote:n1"));

    // A window without a handler answers null; an id that is not connected answers nothing at once.
    answered = false;
    hub->callWithReply(two.id, "getNote", "n1", [&](std::optional<QJsonValue> r) {
        result = r;
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 15000));
    // A filled optional holding JSON null means the window was reached but had no handler. An
    // empty optional means that no window answered.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNull());
    bool none = false;
    hub->getScreenSize(99, [&](std::optional<QSize> s) { none = !s.has_value(); });
    // No wait here either: for an unknown id the callback runs inside the call.
    EXPECT_TRUE(none);

    // A window that goes away before answering completes its requests with nothing.
    bool dropped = false;
    first->setScreenSizeProvider({});
    // The request may be answered with an empty size before the client goes, or completed with
    // nothing afterwards. Either order is accepted; what matters is that the callback is not left
    // hanging.
    hub->getScreenSize(one.id, [&](std::optional<QSize> s) { dropped = !s.has_value() || s->isEmpty(); });
    first.reset();
    hub->closeWindow(one.id);
    ASSERT_TRUE(test::waitUntil([&] { return dropped; }, 15000));
}
