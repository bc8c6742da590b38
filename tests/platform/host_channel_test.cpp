/*
 * Sends named requests through HostChannel and compares the answers with what Qt and the system
 * report directly. An unknown method gives an empty optional, while a known one gives a value even
 * if that value is an empty string or list. The tests change the process's HOME variable and the
 * shared clipboard, so they depend on running one after another.
 */
#include "platform/host_channel.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vorlen;

TEST(HostChannel, AnswersTheHostMethodsAndNoneForOthers) {
    HostChannel host;
    const auto size = host.sendNativeData(QStringLiteral("getScreenSize"), QVariantMap{});
    ASSERT_TRUE(size.has_value());
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(size->toMap().value("width").toInt(), QGuiApplication::primaryScreen()->size().width());
    EXPECT_EQ(size->toMap().value("height").toInt(), QGuiApplication::primaryScreen()->size().height());

    const auto id = host.sendNativeData(QStringLiteral("getMacAddress"), QString());
    ASSERT_TRUE(id.has_value());
    // The id is empty exactly when neither machine id file exists, so the test holds on computers
    // with and without one.
    EXPECT_EQ(id->toString().isEmpty(),
              !QFileInfo::exists("/etc/machine-id") && !QFileInfo::exists("/var/lib/dbus/machine-id"));

    EXPECT_FALSE(host.sendNativeData(QStringLiteral("getWindowsVersion")).has_value());
}

TEST(HostChannel, TheDeviceIdDiffersPerHomeFolderAndStaysForOne) {
    if (!QFileInfo::exists("/etc/machine-id") && !QFileInfo::exists("/var/lib/dbus/machine-id")) {
        GTEST_SKIP() << "no machine id here";
    }
    // HOME belongs to the whole process; the old value is kept so that later tests get it back.
    const QByteArray home = qgetenv("HOME");
    QTemporaryDir a;
    QTemporaryDir b;
    HostChannel host;
    // HOME is set before each request, so the host must read it on every call. An id cached from
    // the first folder would fail the last comparison.
    const auto idIn = [&host](const QString& dir) {
        qputenv("HOME", dir.toUtf8());
        return host.sendNativeData(QStringLiteral("getMacAddress"))->toString();
    };
    const QString first = idIn(a.path());
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(idIn(a.path()), first);
    EXPECT_NE(idIn(b.path()), first) << "two programs on one computer, each with its own data folder";
    qputenv("HOME", home);
}

TEST(HostChannel, ClipboardFilesAreTheLocalPathsOnly) {
    HostChannel host;
    QTemporaryDir dir;
    // The clipboard takes ownership of the data in setMimeData, so it is not deleted here.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dir.path() + "/a.png"), QUrl("https://example.com/b.png"),
                   QUrl::fromLocalFile(dir.path() + "/c d.txt")});
    QGuiApplication::clipboard()->setMimeData(data);
    const auto files = host.sendNativeData(QStringLiteral("readFileFromClipboard"), QVariantMap{});
    ASSERT_TRUE(files.has_value());
    // The web address between the two files is dropped, the order stays, and the space in "c
    // d.txt" is not percent-encoded.
    EXPECT_EQ(files->toStringList(), (QStringList{dir.path() + "/a.png", dir.path() + "/c d.txt"}));

    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    EXPECT_TRUE(host.sendNativeData(QStringLiteral("readFileFromClipboard"))->toStringList().isEmpty());
}
