// Cold start: the real program started as a child process over a prepared data folder (100,000
// notes, a signed-in user, the local service on 127.0.0.1), from process start to the first
// painted notes page, with the time of each start-up step the program reports, and its resident
// set after the first paint and after idling; beside an empty Qt window's start as the floor.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "account/user_info_manager.h"
#include "bench_corpus.h"
#include "bench_memory.h"
#include "bench_store_cache.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "local_service/local_service.h"

using namespace vorlen;

namespace {

constexpr int kNotes = 100000;
constexpr int kIdleMs = 3000;
const QString kToken = QStringLiteral("token-ok");  // the sync socket's accepted token

std::unique_ptr<QTemporaryDir> gHome;
std::unique_ptr<QTemporaryDir> gRuntime;
std::unique_ptr<local::LocalService> gService;
QString gEnvironments;

struct Start {
    bool ok = false;
    double wallMs = 0;            // process start to the first paint line
    QMap<QString, double> steps;  // the program's own marks, ms since its main()
    QStringList order;            // the marks in the order they came
    double rssAtPaintMb = 0;
    double rssIdleMb = 0;
    size_t requestsBeforePaint = 0;
    QStringList pathsBeforePaint;
    bool glDriverIdle = false;  // an OpenGL driver mapped once idle
    double longestTurnMs = -1;  // the UI thread's longest turn in the spell after the first paint
    double turnsOver16 = 0;
};

// Whether process `pid` has an OpenGL driver mapped (Mesa's DRI drivers, LLVM, the GLX vendor).
bool glDriverMapped(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray all = maps.readAll();
    return all.contains("_dri.so") || all.contains("libLLVM") || all.contains("libGLX_mesa");
}

QMap<QString, std::vector<double>> gStepSamples;
QStringList gStepOrder;
QStringList gPathsBeforePaint;

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QProcessEnvironment childEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", gHome->path());
    env.insert("XDG_RUNTIME_DIR", gRuntime->path());
    for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        env.remove(xdg);
    }
    // VORLEN_BENCH_PLATFORM=xcb starts it on the X display of DISPLAY (Xvfb), where Qt can make
    // OpenGL contexts; offscreen by default.
    const QString platform = qEnvironmentVariable("VORLEN_BENCH_PLATFORM", QStringLiteral("offscreen"));
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("VORLEN_ENV", "test");
    env.insert("VORLEN_ENVIRONMENTS", gEnvironments);
    env.insert("VORLEN_STARTUP_TIMES", "1");
    return env;
}

// `watchesTurns`: the program prints its UI turns after the paint (the empty window does not).
Start startOnce(const QString& program, bool watchesTurns) {
    Start s;
    QProcess p;
    p.setProcessEnvironment(childEnvironment());
    p.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QElapsedTimer wall;
    bool painted = false;
    bool idleMeasured = false;
    QByteArray pending;
    QObject::connect(&p, &QProcess::readyReadStandardError, &loop, [&] {
        pending += p.readAllStandardError();
        int nl = 0;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("vorlen-turns ")) {
                for (const QByteArray& field : line.mid(13).split(' ')) {
                    if (field.startsWith("longest_ms=")) {
                        s.longestTurnMs = field.mid(11).toDouble();
                    } else if (field.startsWith("over_16ms=")) {
                        s.turnsOver16 = field.mid(10).toDouble();
                    }
                }
                if (idleMeasured) {
                    loop.quit();
                }
                continue;
            }
            if (!line.startsWith("vorlen-startup ")) {
                continue;
            }
            const QByteArray rest = line.mid(15);
            const int space = rest.indexOf(' ');
            const QString name = QString::fromUtf8(rest.mid(space + 1));
            s.steps.insert(name, rest.left(space).toDouble());
            s.order << name;
            if (name == QLatin1String("first paint") && !painted) {
                painted = true;
                s.wallMs = double(wall.nsecsElapsed()) / 1e6;
                s.rssAtPaintMb = bench::residentMb(p.processId());
                s.requestsBeforePaint = gService->requests().size();
                for (const local::Request& r : gService->requests()) {
                    s.pathsBeforePaint << r.path;
                }
                // VORLEN_BENCH_IDLE_MS=0 ends the child at its first paint (to profile only the road).
                bool set = false;
                const int idle = qEnvironmentVariableIntValue("VORLEN_BENCH_IDLE_MS", &set);
                QTimer::singleShot(set ? idle : kIdleMs, &loop, [&] {
                    if (p.state() == QProcess::Running) {
                        s.rssIdleMb = bench::residentMb(p.processId());
                        s.glDriverIdle = glDriverMapped(p.processId());
                    }
                    idleMeasured = true;
                    // The turns' line comes at the end of the program's watch, kTurnWatchMs after
                    // the paint; a run ended at its paint waits for none.
                    if (!watchesTurns || s.longestTurnMs >= 0 || (set && idle == 0)) {
                        loop.quit();
                    }
                });
            }
        }
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    gService->clearRequests();
    // VORLEN_BENCH_WRAP runs the child under a profiler, e.g. "perf record -g -o perf.data --".
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("VORLEN_BENCH_WRAP"));
    command << program;
    wall.start();
    p.start(command.takeFirst(), command);
    loop.exec();
    s.ok = painted && idleMeasured && p.state() == QProcess::Running;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(3000);
    }
    return s;
}

void report(benchmark::State& state, const std::vector<Start>& runs) {
    std::vector<double> wall, paintRss, idleRss, requests, turns, over16;
    double gl = 0;
    for (const Start& r : runs) {
        gl += r.glDriverIdle ? 1 : 0;
        wall.push_back(r.wallMs);
        paintRss.push_back(r.rssAtPaintMb);
        idleRss.push_back(r.rssIdleMb);
        requests.push_back(double(r.requestsBeforePaint));
        if (r.longestTurnMs >= 0) {
            turns.push_back(r.longestTurnMs);
            over16.push_back(r.turnsOver16);
        }
    }
    state.counters["median_ms"] = median(wall);
    state.counters["min_ms"] = wall.empty() ? 0 : *std::min_element(wall.begin(), wall.end());
    state.counters["max_ms"] = wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end());
    state.counters["rss_paint_MB"] = median(paintRss);
    state.counters["rss_idle_MB"] = median(idleRss);
    state.counters["requests_by_paint_line"] = median(requests);
    state.counters["gl_driver_loaded"] = runs.empty() ? 0 : gl / double(runs.size());
    state.counters["rss_idle_to_target"] = median(idleRss) / 85.0;
    if (!turns.empty()) {
        // The program's own watch (the empty window has none): its UI thread's longest turn in the
        // 5 s after the first paint, median and worst of the starts, against the 50 ms mark.
        state.counters["longest_turn_ms"] = median(turns);
        state.counters["longest_turn_max_ms"] = *std::max_element(turns.begin(), turns.end());
        state.counters["turn_to_50ms"] = median(turns) / 50.0;
        state.counters["turns_over_16ms"] = median(over16);
    }
    state.SetLabel(qPrintable(qEnvironmentVariable("VORLEN_BENCH_PLATFORM", QStringLiteral("offscreen"))));
}

void runStarts(benchmark::State& state, const QString& program, bool keepSteps) {
    std::vector<Start> runs;
    for (auto _ : state) {
        const Start s = startOnce(program, keepSteps);
        if (!s.ok) {
            state.SkipWithError("no first paint");
            break;
        }
        state.SetIterationTime(s.wallMs / 1e3);
        runs.push_back(s);
        if (keepSteps && runs.size() == 1) {
            gPathsBeforePaint = s.pathsBeforePaint;
        }
        if (keepSteps) {
            for (const QString& name : s.order) {
                if (!gStepOrder.contains(name)) {
                    gStepOrder << name;
                }
                gStepSamples[name].push_back(s.steps.value(name));
            }
            gStepSamples[QStringLiteral("(process start to first paint, wall)")].push_back(s.wallMs);
            gStepSamples[QStringLiteral("(before main: loading, static init)")].push_back(
                s.wallMs - s.steps.value(QStringLiteral("first paint")));
        }
    }
    report(state, runs);
}

void BM_ColdStartToFirstPaint(benchmark::State& state) {
    runStarts(state, QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop"),
              true);
}

void BM_EmptyQtWindowFloor(benchmark::State& state) {
    runStarts(state, QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("empty_window_floor"),
              false);
}

void prepareDataFolder() {
    qputenv("HOME", gHome->path().toUtf8());
    for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        qunsetenv(xdg);
    }
    // The signed-in user as the program keeps it: the record in the key-value store, the token
    // in protected storage.
    AppStorageUtil::init();
    {
        UserInfoManager users;
        UserInfoManager::setInstance(&users);
        users.saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"},
                                                          {"id", 12},
                                                          {"username", QStringLiteral("小明")},
                                                          {"token", kToken}})
                               .value());
        UserInfoManager::setInstance(nullptr);
    }
    AppStorageUtil::close();
    // The note store of the test environment, opened (schema, indexes) and filled as it is used.
    // VORLEN_BENCH_STORE_CACHE=<folder> keeps the filled store there after the first run and copies
    // it back on the next (the fill takes minutes); the kept copy is never written.
    db::DBManager store(DataPaths::dataDir(), nullptr);
    store.setEnvironment(QStringLiteral("test"));
    (void)store.myDB();
    const QString kept = bench::keptStorePath(QStringLiteral("start_up.db"));
    if (!bench::restoreKeptStore(store, kept)) {
        bench::fillCorpus(*store.myDB(), "u1", kNotes);
        bench::keepStore(store, kept);
        store.close();
    }

    gService = std::make_unique<local::LocalService>();
    const quint16 port = gService->listen(0);
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString ws = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const QJsonObject hosts{{"baseHost", http + "/"},
                            {"serverHost", http},
                            {"socketHost", ws + "/ws"},
                            {"threeWebHost", http + "/"},
                            {"streamingHost", ws + "/stream/ws"}};
    gEnvironments = gHome->path() + QStringLiteral("/environments.json");
    QFile f(gEnvironments);
    (void)f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject{{"test", hosts}}).toJson());
}

void printSteps() {
    std::printf("\nStart-up steps of vorlen_desktop, median ms since its main() (%d notes):\n", kNotes);
    QStringList names = gStepOrder;
    names << QStringLiteral("(before main: loading, static init)")
          << QStringLiteral("(process start to first paint, wall)");
    for (const QString& name : names) {
        std::printf("  %9.1f  %s\n", median(gStepSamples.value(name)), name.toUtf8().constData());
    }
    // The held work starts right after the paint, so a request of it may reach the service before
    // the paint's line reaches this process: the list names what to look at, it proves no order.
    std::printf("Requests the local service had when the first-paint line arrived (first run): %s\n",
                gPathsBeforePaint.join(QLatin1Char(' ')).toUtf8().constData());
}

}  // namespace

BENCHMARK(BM_ColdStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_EmptyQtWindowFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    gRuntime = std::make_unique<QTemporaryDir>();
    // VORLEN_BENCH_KEEP=1 keeps the prepared data folder for a look afterwards.
    if (qEnvironmentVariable("VORLEN_BENCH_KEEP") == QStringLiteral("1")) {
        gHome->setAutoRemove(false);
        std::printf("data folder kept: %s\n", gHome->path().toUtf8().constData());
    }
    prepareDataFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSteps();
    gService.reset();
    return 0;
}
