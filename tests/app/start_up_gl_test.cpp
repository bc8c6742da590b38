// The real program started on an X display: no OpenGL driver is loaded before a page needs one (the
// web engine's loader makes the shared context with the first web page).
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "support/test_support.h"

namespace {

// Launches the application as a child process with a throwaway home, waits until its stderr
// reports a first paint, then looks for driver libraries in the child's memory map. The map exists
// only while the child runs, so it is read before the child is stopped and judged afterwards.
QString program() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../vorlen_desktop"));
}

/// The OpenGL drivers among the libraries process `pid` has mapped.
QStringList glDriversMapped(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly)) {
        // The placeholder makes the list non-empty, so a map that cannot be read fails the test
        // instead of passing as no drivers.
        return {QStringLiteral("(maps unreadable)")};
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // Without a slash indexOf gives -1 and mid returns the whole line, so the slash check
        // below keeps anonymous mappings out.
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/') &&
            (path.endsWith(QLatin1String("_dri.so")) || path.contains(QLatin1String("libLLVM")) ||
             path.contains(QLatin1String("libGLX_mesa")))) {
            found << path;
        }
    }
    // A library is usually mapped in several segments, each with its own line.
    found.removeDuplicates();
    return found;
}

TEST(StartUpOpenGl, TheProgramOnAnXDisplayLoadsNoOpenGlDriverUpToItsFirstPaint) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
    }
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // XDG folders that are set would take precedence over HOME and lead the child out of the
    // temporary home.
    for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        env.remove(xdg);
    }
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VORLEN_ENV", "test");
    env.insert("VORLEN_STARTUP_TIMES", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardOutputFile(QProcess::nullDevice());
    QByteArray said;
    QObject::connect(&child, &QProcess::readyReadStandardError,
                     [&] { said += child.readAllStandardError(); });
    child.start(program(), {});
    ASSERT_TRUE(child.waitForStarted(15000));
    const bool painted = vorlen::test::waitUntil(
        [&] { return said.contains("vorlen-startup ") && said.contains(" first paint"); }, 60000);
    const QStringList drivers = glDriversMapped(child.processId());
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    // Asserted only now, because a failed assertion returns at once and would leave the child
    // running.
    ASSERT_TRUE(painted) << said.right(2000).toStdString();
    EXPECT_TRUE(drivers.isEmpty()) << drivers.join(", ").toStdString();
}

}  // namespace
