// Crash safety of the stores: a child process writes pulled pages, offline edits and key-value
// documents, and is killed with SIGKILL at a random moment. On reopen, as the program opens its
// files, the note store passes the integrity check, each page is wholly there or wholly absent,
// every edit the child reported as saved is there, and the key-value file is one whole document
// that never holds the secret in clear.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/typed/note_helper.h"
#include "foundation/app_storage_util.h"
#include "foundation/key_value_store.h"
#include "support/services_fixture.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// The writer fills pages with this many notes and the checker counts against it, so both sides
// must use the same constant.
constexpr int kPageSize = 10;

// The id doubles as "unique_id", which is the column the checks after the kill look rows up by.
QJsonObject pulledRow(const QString& uid, qint64 time) {
    return QJsonObject{
        {"id", uid},       {"unique_id", uid},    {"userId", "u1"},      {"status", 1},
        {"type", 1},       {"create_time", time}, {"update_time", time}, {"isUploadSuccess", 2},
        {"noteStatus", 0}, {"content", "[]"}};
}

// Stdout is a pipe here, so printf would buffer it in full and SIGKILL would discard the buffer.
// The flush gets each report to the parent before the next write starts. Call this only after the
// write it reports has succeeded, since the parent treats a reported write as a promise.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

// The writer the crash test kills: pages, edits and key-value documents in turn, forever.
TEST(StoreCrashEntry, DISABLED_Run) {
    // The parent sets this variable. Without it, as when someone runs all disabled tests by hand,
    // the endless loops below must not start.
    const QString folder = qEnvironmentVariable("VORLEN_CRASH_FOLDER");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "run by the crash test only";
    }
    test::ServicesFixture program(AppEnvironment::test, folder);
    program.services.makeCurrent();
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    ASSERT_TRUE(AppStorageUtil::init());
    KeyValueStore& kv = AppStorageUtil::store();
    db::NoteHelper pulls(program.services.typedStore());
    // Printed once the stores are open, so the parent's random delay counts from the start of the
    // writing and not from process start.
    say(QStringLiteral("ready"));
    const bool kvOnly = qEnvironmentVariableIntValue("VORLEN_CRASH_KV_ONLY") == 1;
    // kvOnly never changes, so this loop either runs until the kill or is skipped entirely, and
    // the loop over all stores below is reached only when it is false.
    for (int k = 0; kvOnly; ++k) {
        kv.put(QStringLiteral("generation"), k);
        // The length cycles from 200 (k = 0) up to 2000 (k = 6) and drops to 200 again at k = 7.
        // The document therefore shrinks as well as grows, and a short one written over a long one
        // in place would leave a tail that no longer parses.
        kv.put(QStringLiteral("filler"), QString(200 + (k % 7) * 300, QLatin1Char('x')));
        kv.putSecret(QStringLiteral("authToken"), QStringLiteral("secret-token-%1").arg(k));
        if (kv.flush()) {
            say(QStringLiteral("kv %1").arg(k));
        }
    }
    for (int k = 0;; ++k) {
        db::NoteBatch page;
        for (int i = 0; i < kPageSize; ++i) {
            // Ids read "p3-0" to "p3-9" for page 3. The part before the dash is what the parent
            // groups by to count the notes of a page.
            page.upsertList.append(pulledRow(QStringLiteral("p%1-%2").arg(k).arg(i), 1700000000 + k));
        }
        // The whole page goes in through one call, which is the unit the parent expects to find
        // complete or not at all.
        if (pulls.batchDisposeNote(page)) {
            say(QStringLiteral("page %1").arg(k));
        }
        // The "e" prefix keeps edits out of the parent's page count, which selects ids starting
        // with "p".
        const QString uid = QStringLiteral("e%1").arg(k);
        if (program.services.noteStore()
                .insertNote(QStringLiteral("TABLE_NOTE_LIST"),
                            db::RowMap{{"id", uid},
                                       {"unique_id", uid},
                                       {"userId", "u1"},
                                       {"type", "1"},
                                       {"status", 1},
                                       {"content", QStringLiteral("[{\"insert\":\"edit %1\\n\"}]").arg(k)},
                                       {"isUploadSuccess", "0"},
                                       {"noteStatus", 1},
                                       {"create_time", "1700000000"},
                                       {"update_time", 1700000000 + k},
                                       {"attachment", "[]"},
                                       {"is_archive", 0}})
                .ok()) {
            say(QStringLiteral("saved %1").arg(uid));
        }
        kv.put(QStringLiteral("generation"), k);
        kv.put(QStringLiteral("filler"), QString(200 + (k % 7) * 300, QLatin1Char('x')));
        kv.putSecret(QStringLiteral("authToken"), QStringLiteral("secret-token-%1").arg(k));
        if (kv.flush()) {
            say(QStringLiteral("kv %1").arg(k));
        }
    }
}

TEST(StoreCrash, SigkillAtRandomPointsLosesNothingReported) {
    // The whole writer, then one that only writes the key-value file, so that most kills land
    // inside its write.
    struct Mode {
        const char* name;
        bool kvOnly;
        int runs;
    };
    for (const Mode& mode : {Mode{"stores", false, 200}, Mode{"key-value file", true, 150}}) {
        const int runs = mode.runs;
        // Reseeded for each mode, so the sequence of delays is the same in every execution, though
        // where a kill lands still depends on how fast the child runs.
        std::mt19937 rng(20261215);
        int pagesSeen = 0;
        int editsChecked = 0;
        int kvAnomalies = 0;
        for (int run = 0; run < runs; ++run) {
            // A new folder for each run, so k can start at 0 again without meeting rows of an
            // earlier run. It is declared before the child and the reopened program, and so is
            // removed after both are gone.
            QTemporaryDir home;
            const QString folder = home.path() + QStringLiteral("/tavo");
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home.path());
            env.insert(QStringLiteral("VORLEN_CRASH_FOLDER"), folder);
            env.insert(QStringLiteral("VORLEN_CRASH_KV_ONLY"),
                       mode.kvOnly ? QStringLiteral("1") : QStringLiteral("0"));
            child.setProcessEnvironment(env);
            // Stdout carries the reports and is read below, while the child's stderr goes straight
            // to the console.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList lines;
            QObject::connect(&child, &QProcess::readyReadStandardOutput, &child, [&] {
                // Only complete lines are taken; a partial one stays in the buffer until its
                // newline arrives.
                while (child.canReadLine()) {
                    lines << QString::fromUtf8(child.readLine()).trimmed();
                }
            });
            // The child is this same test binary, narrowed to the writer. The second flag is
            // needed because the writer's name starts with DISABLED_.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=StoreCrashEntry.DISABLED_Run"),
                         QStringLiteral("--gtest_also_run_disabled_tests")});
            ASSERT_TRUE(test::waitUntil([&] { return lines.contains(QStringLiteral("ready")); }, 30000))
                << "run " << run;
            // Kept on purpose: a random moment of the run to kill it at, not a wait for anything.
            QTest::qWait(std::uniform_int_distribution<int>(0, 60)(rng));
            child.kill();  // SIGKILL
            ASSERT_TRUE(child.waitForFinished(5000));
            // Collects reports that were still in the pipe at the kill. A line without its newline
            // is not counted as reported.
            while (child.canReadLine()) {
                lines << QString::fromUtf8(child.readLine()).trimmed();
            }

            // Reopened as the program opens it.
            test::ServicesFixture program(AppEnvironment::test, folder);
            auto& store = program.services.noteStore();
            QString error;
            const auto check = store.select(QStringLiteral("PRAGMA integrity_check"), {}, &error);
            ASSERT_TRUE(check.has_value())
                << "run " << run << ": the store does not open: " << error.toStdString();
            ASSERT_EQ(check->value(0).value(QStringLiteral("integrity_check")).toString(), "ok")
                << "run " << run;
            // For "p12-3" the dash is at position 4, so substr keeps "p12". A page that is wholly
            // absent yields no group and passes; a partly stored one yields a count below
            // kPageSize.
            const auto counts = store.select(QStringLiteral(
                "SELECT substr(unique_id, 1, instr(unique_id, '-') - 1) AS page, COUNT(*) AS n "
                "FROM TABLE_NOTE_LIST WHERE unique_id LIKE 'p%' GROUP BY page"));
            ASSERT_TRUE(counts.has_value());
            for (const auto& row : *counts) {
                EXPECT_EQ(row.value(QStringLiteral("n")).toInt(), kPageSize)
                    << "run " << run << ": page "
                    << row.value(QStringLiteral("page")).toString().toStdString() << " is cut";
            }
            pagesSeen += int(counts->size());
            for (const QString& line : lines) {
                if (line.startsWith(QLatin1String("page "))) {
                    const QString page = QStringLiteral("p") + line.mid(5);
                    // A reported page must exist, but the reverse is not required: the kill may
                    // fall between the store's commit and the report.
                    EXPECT_TRUE(std::any_of(
                        counts->begin(), counts->end(),
                        [&](const auto& r) { return r.value(QStringLiteral("page")).toString() == page; }))
                        << "run " << run << ": reported " << line.toStdString() << " is missing";
                } else if (line.startsWith(QLatin1String("saved "))) {
                    const QString uid = line.mid(6);
                    const auto row = store.select(
                        QStringLiteral(
                            "SELECT content, isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?"),
                        {uid});
                    ASSERT_TRUE(row.has_value());
                    EXPECT_EQ(row->size(), 1)
                        << "run " << run << ": saved edit " << uid.toStdString() << " is missing";
                    ++editsChecked;
                }
            }
            // Generations start at 0, so -1 means the child reported no key-value write.
            int lastKv = -1;
            for (const QString& line : lines) {
                if (line.startsWith(QLatin1String("kv "))) {
                    lastKv = line.mid(3).toInt();
                }
            }
            // The key-value file is the old or the new document, never cut, and never set aside:
            // only a damaged file is moved to ".bad", and a kill must never leave one.
            QFile kvFile(folder + QStringLiteral("/app_storage.json"));
            if (kvFile.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = kvFile.readAll();
                QJsonParseError error{};
                const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
                if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                    ++kvAnomalies;
                    ADD_FAILURE() << "run " << run << ": the key-value file is cut (" << bytes.size()
                                  << " bytes)";
                } else {
                    // The file may be ahead of the reports but not behind them. With "kv 6" as the
                    // last report, generation 7 passes because the kill came before its line was
                    // printed, while 5 means a reported write was lost. A missing generation reads
                    // as -1 and fails once anything was reported.
                    EXPECT_GE(doc.object().value(QStringLiteral("generation")).toInt(-1), lastKv)
                        << "run " << run;
                }
                // Searches the raw bytes, so it also covers a file that did not parse. The text is
                // the fixed start of every token the writer passes to putSecret.
                EXPECT_FALSE(bytes.contains("secret-token")) << "run " << run << ": the secret is in clear";
            } else {
                // The file may be missing only if the kill came before the first reported flush.
                EXPECT_EQ(lastKv, -1) << "run " << run << ": a written key-value file is gone";
            }
            if (QFile::exists(folder + QStringLiteral("/app_storage.json.bad"))) {
                ++kvAnomalies;
                ADD_FAILURE() << "run " << run << ": the writer found its key-value file damaged";
            }
        }
        // In the key-value mode the page and edit totals stay 0, since that writer stores neither.
        std::printf(
            "store crash (%s): %d SIGKILL runs, %d whole pages found, %d saved edits checked, %d key-value "
            "anomalies\n",
            mode.name, runs, pagesSeen, editsChecked, kvAnomalies);
    }
}
