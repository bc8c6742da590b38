// A 100 MB upload and download through the transfer queues against the local service (a child
// process on 127.0.0.1), each next to a plain QNetworkAccessManager PUT/GET of the same bytes,
// with the longest stall of the event loop while the queue's transfer runs; and a 100 MB export
// archive downloaded and unpacked.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/user_session.h"
#include "models/current_user_provider.h"
#include "transfer/download_manager.h"
#include "transfer/isolate_download_service.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/upload_manager.h"

using namespace vorlen;

namespace {

// 104,857,600 bytes. The MB figures below divide by 1024 * 1024 as well, so the size counts as
// exactly 100 there.
constexpr qint64 kSize = 100LL * 1024 * 1024;

// One object plays both roles that start() installs, the session and the current user. The id
// "bench" and the number 1 have to agree with the FixedDbUser given to the database and with the
// folder userHome() asks for, or the parts would work for different users.
class BenchUser final : public UserSession, public CurrentUserProvider {
public:
    QString token() const override { return QStringLiteral("bench-token"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "bench"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
    QString userId() const override { return QStringLiteral("bench"); }
    QString nameSpace() const override { return QString(); }
    QString storedUserId() const override { return QStringLiteral("bench"); }
};

struct Keys {
    QByteArray privatePem;
    QByteArray publicPem;
};

// Makes a new 2048-bit RSA pair on each call. start() hands the public half to the service as a
// file and the private half to the token manager, so both must come from the same call.
Keys makeKeys() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    auto text = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char* data = nullptr;
        // The pointer refers to memory owned by the BIO. The QByteArray copies the bytes before
        // the BIO is freed on return.
        const long n = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, static_cast<qsizetype>(n));
    };
    Keys k;
    k.privatePem = text([&](BIO* b) {
        // The traditional form writes the key in its own RSA layout rather than PKCS#8. With no
        // cipher and no password the PEM is unencrypted.
        PEM_write_bio_PrivateKey_traditional(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    k.publicPem = text([&](BIO* b) { PEM_write_bio_PUBKEY(b, key.get()); });
    return k;
}

// The longest gap between ticks of a 5 ms timer on the event loop, less the interval.
class StallMeter {
public:
    // The clock starts with the timer, so the first gap counts from construction. Ticks come only
    // while this thread's event loop runs, which is what makes a late tick a measure of a blocked
    // loop. A gap is counted when the tick that ends it arrives.
    StallMeter() {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 gap = _clock.restart();
            // A tick 47 ms after the last one records 42. An early tick gives a negative value,
            // which the maximum drops, so the result stays at 0 or above.
            _longest = std::max(_longest, gap - 5);
        });
        _clock.start();
        _timer.start();
    }
    [[nodiscard]] qint64 longestMs() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _longest = 0;
};

// Everything one benchmark needs: a temporary home, the service process and the user and token
// manager that the singletons point to. Members are destroyed in reverse order, so the home folder
// goes last, after the process that uses it. The object must outlive all transfers made through
// it.
struct World {
    QTemporaryDir home;
    QProcess service;
    QString base;
    BenchUser user;
    std::unique_ptr<OssTokenManager> tokens;

    // Starts the service, then points the program's singletons at it. The port is known only once
    // the service has printed it, so the hosts, the base address and the storage origin are set
    // after that. False means the service was not reached, and none of the singletons has been
    // touched yet.
    bool start() {
        // Set before the database and storage calls below, so that paths derived from HOME fall
        // inside the temporary folder. The child gets the same value, because its environment is
        // read from this process afterwards.
        qputenv("HOME", home.path().toUtf8());
        const Keys keys = makeKeys();
        QFile pub(home.filePath("client_public.pem"));
        if (!pub.open(QIODevice::WriteOnly)) {
            return false;
        }
        pub.write(keys.publicPem);
        // Closing flushes the key to disk before the child is started with the file's name.
        pub.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORLEN_CLIENT_PUBLIC_KEY_FILE", pub.fileName());
        service.setProcessEnvironment(env);
        // The path is relative to the benchmark's own executable, so it depends on the layout of
        // the build folder. Port 0 leaves the choice of a free port open, which is why the real
        // one is read from the output.
        service.start(QCoreApplication::applicationDirPath() + "/../tools/local_service/vorlen_local_service",
                      {"--port", "0"});
        if (!service.waitForReadyRead(10000)) {
            return false;
        }
        const auto m =
            QRegularExpression("listening on 127.0.0.1:(\\d+)").match(QString::fromUtf8(service.readAll()));
        if (!m.hasMatch()) {
            return false;
        }
        const quint16 port = static_cast<quint16>(m.captured(1).toUInt());
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        db::DBManager::instance().setEnvironment("test");
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("bench", 1));
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port));
        Environment::instance().setCurrent(AppEnvironment::test);
        UserSession::setInstance(&user);
        CurrentUserProvider::setInstance(&user);
        // The manager signs in with the private half of the pair whose public half the service was
        // started with. The World keeps ownership; the singleton gets a plain pointer.
        tokens = std::make_unique<OssTokenManager>();
        tokens->setPrivateKeyPem(keys.privatePem);
        OssTokenManager::setInstance(tokens.get());
        OssClient::setOriginOverride(base + "/oss");
        return true;
    }
    ~World() {
        // kill() only requests the end. The wait, at most 3 s, lets the process finish before its
        // QProcess and the home folder are destroyed.
        service.kill();
        service.waitForFinished(3000);
    }
    QString userHome() const { return DataPaths::mediaRoot("bench"); }
};

// Wraps a reply as a task for QCoro::waitFor, which runs an event loop until the reply has
// finished. Signals and StallMeter ticks therefore keep arriving meanwhile. The reply is not
// deleted here; the callers do that.
QCoro::Task<> await(QNetworkReply* reply) {
    co_await reply;
}

double seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Setup and the test file are made before the timed loop. Inside it each transfer is timed by hand
// and reported as a counter, since the benchmark's own time covers all of them together. The order
// matters: both downloads fetch the object that the queue's upload stored under task.url.
void BM_Transfer100MB(benchmark::State& state) {
    World world;
    if (!world.start()) {
        state.SkipWithError("local service did not start");
        return;
    }
    QByteArray bytes(kSize, '\0');
    for (qint64 i = 0; i < kSize; ++i) {
        // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 0, 131,
        // 6, 137 and so on.
        bytes[i] = static_cast<char>((i * 131) & 0xFF);
    }
    QDir().mkpath(world.userHome() + "/video");
    // This is userHome() followed by the same "/video/big.mp4" that task.path names below.
    QFile source(world.userHome() + "/video/big.mp4");
    source.open(QIODevice::WriteOnly);
    source.write(bytes);
    source.close();

    for (auto _ : state) {
        QNetworkAccessManager nam;
        // Baseline upload: one PUT of the whole file.
        QElapsedTimer t;
        t.start();
        // The body is sent from memory, so this figure contains no reading from disk.
        QNetworkReply* put = nam.put(QNetworkRequest(QUrl(world.base + "/plain/baseline.bin")), bytes);
        QCoro::waitFor(await(put));
        const double plainUp = seconds(t);
        put->deleteLater();

        UploadManager uploads(world.tokens.get());
        UploadTask task;
        task.id = QStringLiteral("bench-%1").arg(state.iterations());
        task.url = "test/1/block/20260101/" + task.id + ".mp4";
        task.path = "/video/big.mp4";
        task.blockTypeName = "video";
        double queueUp = 0;
        qint64 upStall = 0;
        {
            // The inner block limits the meter to this transfer: it starts just before it and its
            // timer is gone before the next measurement.
            StallMeter meter;
            t.restart();
            const UploadTask done = QCoro::waitFor(uploads.startTask(task));
            queueUp = seconds(t);
            upStall = meter.longestMs();
            // Without a completed upload its speed would mean nothing and the downloads below
            // would lack their object, so the run ends here.
            if (done.status != UploadStatus::completed) {
                state.SkipWithError("upload did not complete");
                return;
            }
        }

        // The same bytes as sequential 5 MiB PUTs: the cost of one request per chunk by itself.
        t.restart();
        // With 5 MiB chunks this makes 20 requests, each awaited before the next is sent. mid()
        // stops at the end of the data, so a size that is no multiple of the chunk would just give
        // a shorter last piece.
        for (qint64 at = 0; at < kSize; at += UploadManager::kChunkSize) {
            QNetworkReply* part = nam.put(QNetworkRequest(QUrl(world.base + "/plain/chunk.bin")),
                                          bytes.mid(at, UploadManager::kChunkSize));
            QCoro::waitFor(await(part));
            part->deleteLater();
        }
        const double chunkedUp = seconds(t);

        // Baseline download: one GET of the signed address into a file.
        const auto url = QCoro::waitFor(world.tokens->getOssUrl(task.url));
        QFile sink(world.home.filePath("baseline.bin"));
        sink.open(QIODevice::WriteOnly);
        qint64 plainStall = 0;
        double plainDown = 0;
        {
            StallMeter meter;
            t.restart();
            QNetworkReply* get = nam.get(QNetworkRequest(QUrl(url.value_or(QString()))));
            // Writing the data as it arrives keeps the reply from holding the whole body in
            // memory. The readAll() after the wait collects whatever is left in the reply at its
            // end.
            QObject::connect(get, &QNetworkReply::readyRead, [&] { sink.write(get->readAll()); });
            QCoro::waitFor(await(get));
            sink.write(get->readAll());
            plainDown = seconds(t);
            plainStall = meter.longestMs();
            get->deleteLater();
        }
        sink.close();

        DownloadManager downloads(world.tokens.get());
        DownloadTask d;
        d.id = task.id;
        d.url = task.url;
        d.path = "/download/big.mp4";
        d.total = kSize;
        d.blockTypeName = "video";
        double queueDown = 0;
        qint64 downStall = 0;
        {
            StallMeter meter;
            t.restart();
            downloads.addTask(d);
            // Polls every 20 ms through the event loop, so the queue can work meanwhile and the
            // measured time may be some 20 ms too long. The manager and id are parameters rather
            // than captures, which ties them to the coroutine's frame, and key is its own copy of
            // the id.
            QCoro::waitFor([](DownloadManager& m, const QString& id) -> QCoro::Task<> {
                const QString key = id;
                while (m.isRunning(key)) {
                    QTimer tick;
                    tick.setSingleShot(true);
                    tick.start(20);
                    co_await tick;
                }
            }(downloads, d.id));
            queueDown = seconds(t);
            downStall = meter.longestMs();
        }
        const double mb = static_cast<double>(kSize) / (1024.0 * 1024.0);
        state.counters["upload_MBps"] = mb / queueUp;
        state.counters["plain_put_MBps"] = mb / plainUp;
        // The ratios divide the plain time by the queue's time, so above 1 the queue is faster. A
        // plain PUT of 0.5 s against 0.625 s in the queue gives 0.8.
        state.counters["upload_ratio"] = plainUp / queueUp;
        state.counters["chunked_put_MBps"] = mb / chunkedUp;
        state.counters["upload_vs_chunked_ratio"] = chunkedUp / queueUp;
        state.counters["plain_get_max_stall_ms"] = static_cast<double>(plainStall);
        state.counters["upload_max_stall_ms"] = static_cast<double>(upStall);
        state.counters["download_MBps"] = mb / queueDown;
        state.counters["plain_get_MBps"] = mb / plainDown;
        state.counters["download_ratio"] = plainDown / queueDown;
        state.counters["download_max_stall_ms"] = static_cast<double>(downStall);
        // Unlike the upload, a download that did not complete does not end the run; it shows as 0
        // here, and its speed should then be ignored.
        state.counters["download_completed"] =
            downloads.taskInMemory(d.id)->status == DownloadStatus::completed ? 1 : 0;
    }
    // world is destroyed on return, so the singletons are cleared while the user and the token
    // manager they point to still exist.
    db::DBManager::instance().close();
    UserSession::setInstance(nullptr);
    CurrentUserProvider::setInstance(nullptr);
    OssTokenManager::setInstance(nullptr);
}
// Real time is reported because the work is mostly waiting for another process, which CPU time
// would not show.
BENCHMARK(BM_Transfer100MB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The export archive: a 100 MB zip downloaded and unpacked by the worker, with the longest stall
// of the event loop during the download and over the whole run.
void BM_ArchiveDownload100MB(benchmark::State& state) {
    World world;
    if (!world.start()) {
        state.SkipWithError("local service did not start");
        return;
    }
    for (auto _ : state) {
        const QString zip = world.home.filePath("export/all.zip");
        const QString target = world.home.filePath("export/out");
        // Leftovers of an earlier pass are removed, so each pass downloads the whole archive and
        // unpacks into a missing folder.
        QFile::remove(zip);
        QDir(target).removeRecursively();
        std::optional<DownloadUnzipState> last;
        // -1 means that unpacking has not been reported yet. It stays in the counter if the
        // message below never arrives.
        qint64 downloadStall = -1;
        double downloadSeconds = 0;
        QEventLoop loop;
        StallMeter meter;
        QElapsedTimer t;
        t.start();
        DownloadUnzipStream* stream = IsolateDownloadService::downloadAndUnzip(
            {world.base + QStringLiteral("/archives/big-100.zip"), zip, target});
        QObject::connect(stream, &DownloadUnzipStream::state, [&](const DownloadUnzipState& s) {
            // The first state with this text ("unpacking files") marks the end of the download and
            // freezes its figures; repeats are ignored because downloadStall is no longer
            // negative. The text must equal the worker's message exactly.
            if (s.message == QStringLiteral("正在解压文件") && downloadStall < 0) {
                downloadStall = meter.longestMs();
                downloadSeconds = seconds(t);
            }
            if (s.done) {
                // last is filled only by the final state, so the check after the loop covers both
                // a run without an end and one that ended in an error.
                last = s;
                loop.quit();
            }
        });
        loop.exec();
        const double total = seconds(t);
        if (!last || last->error) {
            state.SkipWithError("the archive run failed");
            return;
        }
        state.counters["archive_download_s"] = downloadSeconds;
        state.counters["archive_run_s"] = total;
        state.counters["archive_download_max_stall_ms"] = static_cast<double>(downloadStall);
        // The same meter has run on through the unpacking, so this value is never below the
        // download's.
        state.counters["archive_run_max_stall_ms"] = static_cast<double>(meter.longestMs());
    }
}
BENCHMARK(BM_ArchiveDownload100MB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before the benchmarks run: timers, the event loop and
    // applicationDirPath() depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
