// The road a new user takes, walked on the real programs as scripts/run.sh starts them: the local
// service and `vorlen_desktop` on an X server, with a port, HOME, data file and SMS code of the
// walk's own. The probe preloaded into the program reports its windows and gives them key and mouse
// input (Chinese through the input method's commit). Each step checks its effect in the service's
// data file; a picture of the window after each step is kept beside the test's log.
//
// Registered on its own under xvfb-run (tests/CMakeLists.txt), never in the offscreen suite.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

#include <cmath>

#include <SQLiteCpp/SQLiteCpp.h>

#include <unistd.h>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>

#include "support/flomo_zip.h"
#include "support/test_support.h"

namespace {

using vorlen::test::waitUntil;

// The road's steps that the walk does not take yet, printed with every run.
const QStringList kWaiting = {};

// Generous: the machine's other builds and suites run beside the walk.
constexpr int kWaitMs = 90000;
// The walk signs in twice with this phone, once per device, so both belong to one user. kSmsCode
// is handed to the service through VORLEN_LOCAL_SMS_CODE in Road::start, and kWrongCode has to
// differ from it or the refusal step would sign someone in.
const QString kPhone = QStringLiteral("13912345678");
const QString kSmsCode = QStringLiteral("3579");
const QString kWrongCode = QStringLiteral("1111");

// A 16 kHz mono 16-bit WAV of speech-like sound: a voiced tone whose loudness rises and falls
// like syllables, `seconds` long.
bool writeSpeechWav(const QString& path, int seconds) {
    // At 16000 samples a second and two bytes a sample, the 8 seconds the walk asks for give
    // 128000 samples and 256000 bytes of sound.
    const int rate = 16000;
    QByteArray pcm;
    for (int i = 0; i < rate * seconds; ++i) {
        const double t = double(i) / rate;
        // The loudness swings four times a second between 0.55 - 0.45 = 0.10 and 0.55 + 0.45 =
        // 1.00, so the tone gets quiet between syllables without falling to silence.
        const double syllable = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
        // A 180 Hz tone with its octave at half strength. Their sum stays within 1.5 either way,
        // so the largest sample below is at most 9000 * 1.0 * 1.5 = 13500, well inside the 32767 a
        // 16-bit sample can hold.
        const double voice = std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 360 * t);
        const qint16 v = qint16(std::lround(9000 * syllable * voice));
        // WAV samples are little-endian, so the low byte goes first. The masks keep negative
        // samples right: -2 becomes the bytes 0xFE, 0xFF.
        pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    QByteArray wav("RIFF");
    // Appends a header number low byte first whatever the byte order of the machine. The explicit
    // length of 4 matters because these bytes often contain zeros, which would end a C string
    // early.
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 8 + 16 of the format chunk
    // and 8 of the data chunk's header make 36, plus the samples. For 8 seconds that is 256036, in
    // a file of 256044 bytes.
    u32(36 + quint32(pcm.size()));
    wav.append("WAVEfmt ");
    // Length of the format chunk. The six fields after it must add up to these 16 bytes and keep
    // this order: PCM as format 1, one channel, the sample rate, bytes a second, bytes a frame,
    // bits a sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes a second: 16000 samples of 2 bytes on one channel, 32000. It has to agree with the
    // rate, the frame size of 2 and the 16 bits written around it.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    QFile f(path);
    // Opening for writing empties a file already there. A short write counts as a failure too, so
    // the caller does not start the program on a cut recording.
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The folder that holds the desktop program the test was built against. Pictures and logs go into
// its e2e-walk folder unless VORLEN_E2E_WALK_DIR names another place.
QString buildDir() {
    return QFileInfo(QStringLiteral(VORLEN_DESKTOP_PATH)).absolutePath();
}

// Listening on port 0 lets the system choose an unused port. The server is destroyed on return,
// which releases the port so that the local service can listen on it. A result of 0 means that
// listening failed; the test stops on it before starting anything.
quint16 freePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

/// A kept note's text operations as JSON text: the service keeps them as an array, or as the
/// text of one (an imported memo).
QString contentText(const QJsonObject& note) {
    // Both forms are parsed or rebuilt and then written out by the same JSON writer, so a search
    // behaves alike for typed and imported notes. The writer leaves Chinese characters as they
    // are, so they are found even where the kept text escapes them. A text is found only when it
    // lies whole inside one string of the operations; one split over two operations is not.
    const QJsonValue content = note.value("content");
    if (content.isString()) {
        return QString::fromUtf8(QJsonDocument::fromJson(content.toString().toUtf8()).toJson());
    }
    return QString::fromUtf8(QJsonDocument(content.toArray()).toJson());
}

/// The service's data file, opened from outside as the sqlite3 tool opens it (read-write).
class DataFile {
public:
    // Keeps just the path. The queries below open a connection of their own and close it on
    // return, so a repeated question sees what the service has committed since, and no lock is
    // held between two polls.
    explicit DataFile(QString path) : _path(std::move(path)) {}

    /// The texts of the notes the service keeps.
    [[nodiscard]] QStringList notes() const {
        QStringList texts;
        try {
            // Opened without the create flag, so a data file the service has not made yet raises
            // an exception instead of leaving an empty database in its place. The catch below
            // turns that into an empty result, and the caller's wait asks again.
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            // The service may be writing at this moment. The query waits up to 5 seconds for its
            // lock; without this a busy database would throw at once and look the same as one
            // holding no notes.
            db.setBusyTimeout(5000);
            // There is no filter here: template records, deleted notes and box notes are listed
            // beside the ordinary ones. Use topNotes or vaultNotes when the kind matters.
            SQLite::Statement q(db, "SELECT note FROM notes");
            while (q.executeStep()) {
                const QJsonObject note =
                    QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(0).getString())).object();
                texts << contentText(note);
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return texts;
    }
    [[nodiscard]] bool keeps(const QString& text) const {
        // A substring search, so a note's first text still matches after the note was edited. To
        // prove an edit, ask for the old and the new text joined, as the edit step does.
        const QStringList kept = notes();
        return std::any_of(kept.begin(), kept.end(), [&](const QString& n) { return n.contains(text); });
    }
    /// What the service keeps of one kind (folders, tags, ...), every user's values as text.
    [[nodiscard]] QString kept(const char* kind) const {
        QString values;
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT value FROM kept WHERE kind = ?");
            q.bind(1, kind);
            while (q.executeStep()) {
                values += QString::fromUtf8(q.getColumn(0).getString().c_str()) + '\n';
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return values;
    }
    /// The tags of the note of that text, as the service keeps them.
    [[nodiscard]] QStringList tagsOf(const QString& text) const {
        // Looks the note up by its content and gives the tag names without a leading #. No such
        // note, or a note without tags, gives an empty list, which keeps a wait going.
        QStringList names;
        for (const QJsonValue& v : note(text).value("block_tags").toArray()) {
            names << v.toObject().value("name").toString();
        }
        return names;
    }
    /// The folder of that name as the service keeps it.
    [[nodiscard]] QJsonObject folderOf(const QString& name) const {
        // Each line is one stored value, an object whose members are folders. The member keys play
        // no part here; the first folder whose name matches exactly is returned, and an empty
        // object when there is none.
        for (const QString& line : kept("folders").split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject folders = QJsonDocument::fromJson(line.toUtf8()).object();
            for (const QJsonValue& v : folders) {
                if (v.toObject().value("name").toString() == name) {
                    return v.toObject();
                }
            }
        }
        return {};
    }
    /// The note of that text as the service keeps it.
    [[nodiscard]] QJsonObject note(const QString& text) const {
        // Returns the first row whose content holds the text. The query sets no order, so a text
        // that appears in several notes gives whichever row SQLite delivers first. Pass a text
        // particular to one note, or keep its unique id and use byId.
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT note FROM notes");
            while (q.executeStep()) {
                const QJsonObject note =
                    QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(0).getString())).object();
                if (contentText(note).contains(text)) {
                    return note;
                }
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return {};
    }
    /// The template record the service keeps for the note of that unique id.
    [[nodiscard]] QJsonObject templateRecordOf(const QString& parentId) const {
        // Records hang on their note through parent_id. That alone does not tell a template's
        // record from an appended one, so card_summary_status above 0 is required as well. Returns
        // an empty object until such a record has arrived.
        for (const QJsonObject& note : all()) {
            if (note.value("parent_id").toString() == parentId &&
                note.value("card_summary_status").toInt() > 0) {
                return note;
            }
        }
        return {};
    }
    /// Every note the service keeps, append and template records too.
    [[nodiscard]] QList<QJsonObject> all() const {
        // The common source for the look-ups by field below. A row that does not parse as a JSON
        // object comes back as an empty object rather than being skipped, so the list is as long
        // as the rows that were read.
        QList<QJsonObject> notes;
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT note FROM notes");
            while (q.executeStep()) {
                notes << QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(0).getString()))
                             .object();
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return notes;
    }
    /// The note of that unique id as the service keeps it.
    [[nodiscard]] QJsonObject byId(const QString& uniqueId) const {
        // Finds a note whatever has become of its text. The safety box steps need this: once a
        // note is sealed its words are gone from the data file and note() cannot find it.
        for (const QJsonObject& n : all()) {
            if (n.value("unique_id").toString() == uniqueId) {
                return n;
            }
        }
        return {};
    }
    /// The safety box's notes as the service keeps them.
    [[nodiscard]] QList<QJsonObject> vaultNotes() const {
        QList<QJsonObject> box;
        for (const QJsonObject& n : all()) {
            // A missing status counts as 1, the value of a note in use, whereas a missing is_vault
            // counts as 0. A row lacking both is therefore an ordinary note and stays out of the
            // box.
            if (n.value("is_vault").toInt() == 1 && n.value("status").toInt(1) == 1) {
                box << n;
            }
        }
        return box;
    }
    /// The notes the list shows: none of them another's record.
    [[nodiscard]] int topNotes() const {
        const QList<QJsonObject> notes = all();
        // Leaves out three kinds of row: records with a parent, notes whose status is not 1, and
        // notes in the safety box. What remains is the number the walk compares with the cards of
        // the notes page.
        return int(std::count_if(notes.begin(), notes.end(), [](const QJsonObject& n) {
            return n.value("parent_id").toString().isEmpty() && n.value("status").toInt(1) == 1 &&
                   n.value("is_vault").toInt() != 1;
        }));
    }
    /// The transcript the service keeps for the recording of that unique id, as text.
    [[nodiscard]] QString transcriptOf(const QString& uniqueId) const {
        // Transcripts are stored under the recording's unique id as key, apart from the note
        // itself, so the voice note's own row says nothing about whether its transcript has
        // arrived.
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT value FROM kept WHERE kind = 'transcripts' AND key = ?");
            q.bind(1, uniqueId.toStdString());
            if (q.executeStep()) {
                return QString::fromUtf8(q.getColumn(0).getString().c_str());
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return {};
    }
    /// The keys of the objects in the service's storage.
    [[nodiscard]] QStringList objectKeys() const {
        // The walk takes this list before an upload and again after it; the difference shows which
        // object is new.
        QStringList keys;
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT key FROM kept WHERE kind = 'objects'");
            while (q.executeStep()) {
                keys << QString::fromStdString(q.getColumn(0).getString());
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return keys;
    }
    /// The notes whose kept body names `part` anywhere (a picture's object key).
    [[nodiscard]] bool noteNames(const QString& part) const {
        // Searches the raw stored text of the rows instead of parsed content, so attachments and
        // other fields count too. That is why it serves both to find a picture's object name and
        // to show that a sealed note's words appear in no field of a row.
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT note FROM notes");
            while (q.executeStep()) {
                if (QString::fromStdString(q.getColumn(0).getString()).contains(part)) {
                    return true;
                }
            }
        } catch (const SQLite::Exception&) {
        }
        return false;
    }
    /// The reports the link extraction page posted of the bridge's answers, for that file id.
    [[nodiscard]] QJsonObject pageReportOf(const QString& fileId) const {
        // Reports are told apart by the file id, which the page received in its address. The first
        // matching one is returned, and an empty object until the page has posted.
        for (const QString& line : kept("page_reports").split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject report = QJsonDocument::fromJson(line.toUtf8()).object();
            if (report.value("file_id").toString() == fileId) {
                return report;
            }
        }
        return {};
    }
    /// The device ids the service has registered.
    [[nodiscard]] QStringList deviceIds() const {
        // Used to check that the device id the web page got over the bridge is one the service
        // knows, not merely some non-empty text.
        QStringList ids;
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT device_id FROM devices");
            while (q.executeStep()) {
                ids << QString::fromStdString(q.getColumn(0).getString());
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return ids;
    }
    /// The sign-ins the service has issued (one row per token).
    [[nodiscard]] int signIns() const {
        // Counts rows per token, not per person: the same phone signed in on two devices gives 2.
        // A data file or table that is not there yet reads as 0, the same answer as nobody signed
        // in.
        try {
            SQLite::Database db(_path.toStdString(), SQLite::OPEN_READWRITE);
            db.setBusyTimeout(5000);
            return db.execAndGet("SELECT count(*) FROM users").getInt();
        } catch (const SQLite::Exception&) {
            return 0;
        }
    }

private:
    QString _path;
};

/// `scripts/run.sh --no-build` with the walk's own port, HOME, data file and SMS code: the
/// service and the program, probed.
class Road {
public:
    /// `device` names another device of the same user (`scripts/run.sh --second-device`) against
    /// the service a first road on `port` keeps running.
    explicit Road(QString root, quint16 port = 0, QString device = {})
        : _root(std::move(root)), _device(std::move(device)) {
        QDir().mkpath(_root + QStringLiteral("/home"));
        QDir().mkpath(_root + QStringLiteral("/run"));
        // The desktop's rules for XDG_RUNTIME_DIR ask for a folder that its owner alone can enter,
        // mode 0700. A folder made by mkpath takes its rights from the umask and is usually wider.
        QFile::setPermissions(_root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The first road picks a free port for the service it starts. A second device passes in
        // the first road's port and so talks to that same service.
        _port = port != 0 ? port : freePort();
        // Needs _root and has to come before start, which hands the resulting _build to the script
        // as VORLEN_BUILD_DIR.
        makeBuildFolder();
        _screens = qEnvironmentVariable("VORLEN_E2E_WALK_DIR", buildDir() + QStringLiteral("/e2e-walk"));
        // Only the first road clears what an earlier walk left. The second device is built in the
        // middle of the walk and writes to the same folder, so clearing there would delete the
        // pictures and the log made so far.
        if (_device.isEmpty()) {
            QDir(_screens).removeRecursively();
        }
        QDir().mkpath(_screens);
    }
    // A failed ASSERT returns from the test at once, possibly with programs running. Stopping here
    // makes sure that they end on that path too; after an explicit stop it finds nothing running
    // and returns.
    ~Road() { stop(); }

    // Depends on the root alone, not on the device, so both roads of a walk name the one data file
    // of the shared service.
    [[nodiscard]] QString dataPath() const { return _root + QStringLiteral("/service.sqlite"); }
    [[nodiscard]] QString screens() const { return _screens; }
    [[nodiscard]] quint16 port() const { return _port; }

    void start() {
        // Drops a connection to an earlier run of the program, so the next question connects to
        // the program started here. start may be called again after stop, as the restart step
        // does.
        _probe.reset();
        // Numbers the logs: the first road writes run-1.log and, after its restart, run-2.log,
        // while the second device writes second-run-1.log. No run overwrites the log of another.
        ++_runs;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = _root + QStringLiteral("/home");
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _root + QStringLiteral("/run"));
        // HOME alone is not enough. Where the caller's environment already sets the XDG variables
        // they win over HOME, and the program would then read and write the real user's settings
        // and caches.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        // Replaces a platform inherited from the surrounding test run, such as offscreen. The walk
        // needs real windows on the X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VORLEN_BUILD_DIR"), _build);
        env.insert(QStringLiteral("VORLEN_LOCAL_PORT"), QString::number(_port));
        env.insert(QStringLiteral("VORLEN_LOCAL_DATA"), dataPath());
        env.insert(QStringLiteral("VORLEN_LOCAL_SMS_CODE"), kSmsCode);
        // Both are taken out of the copied environment so that the script finds them unset
        // whatever the caller's shell exports, and the walk does not depend on a developer's own
        // setup.
        env.remove(QStringLiteral("VORLEN_ENVIRONMENTS"));
        env.remove(QStringLiteral("VORLEN_SERVER_PUBLIC_KEY_FILE"));
        env.insert(QStringLiteral("VORLEN_E2E_PROBE"), probePath());
        // The sound file that stands in for the microphone. The test writes it to this path before
        // it calls start, and the dictation and recording steps depend on it.
        env.insert(QStringLiteral("VORLEN_AUDIO_INPUT_FILE"), _root + QStringLiteral("/speech.wav"));
        env.insert(QStringLiteral("VORLEN_SECOND_DEVICE_DIR"), _root + QStringLiteral("/second-device"));
        // The web pages' engine on an X server without a GPU; its sandbox cannot start as root.
        if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"))) {
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                       ::geteuid() == 0 ? QStringLiteral("--no-sandbox --disable-gpu")
                                        : QStringLiteral("--disable-gpu"));
        }
        _process.setProcessEnvironment(env);
        // Joined with the output file below, this puts both output and error text into one log in
        // the order they were written. Both settings, like the environment, take effect only when
        // made before the process starts.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setStandardOutputFile(_screens + QStringLiteral("/%1run-%2.log").arg(prefix()).arg(_runs));
        // A group of its own, so that whatever the script started ends with the walk.
        _process.setChildProcessModifier([] { ::setpgid(0, 0); });
        // Returns as soon as the script is launched, long before a window exists. The first step
        // after it must therefore wait; questions asked in the meantime find no probe and come
        // back empty.
        _process.start(QStringLiteral("bash"), {QStringLiteral(VORLEN_SOURCE_DIR "/scripts/run.sh"),
                                                _device.isEmpty() ? QStringLiteral("--no-build")
                                                                  : QStringLiteral("--second-device")});
    }

    /// Ends the program as the system does at log-out; the script then ends the service.
    /// False when something had to be killed.
    bool stop() {
        // Ends an old connection, so the questions below go over a new one and an unfinished reply
        // cannot be mistaken for their answer.
        _probe.reset();
        // Nothing was started, or it has ended already. This is a success, which lets the
        // destructor call stop again after the walk has done so itself.
        if (_process.state() == QProcess::NotRunning) {
            return true;
        }
        // The window as the walk leaves it (the one to look at when a step failed).
        for (const char* object : {"noteDetailPage", "composerInput", "loginPage"}) {
            // The pages are tried in the listed order and the loop ends after the first picture
            // saved, so at most one "stopped" picture is made. A program that no longer answers
            // makes all three tries fail and the stop goes on.
            if (visible(QString::fromLatin1(object)) &&
                screen(QStringLiteral("stopped"), QString::fromLatin1(object))) {
                break;
            }
        }
        // _process is the bash that runs the script, so the program's own process id has to come
        // from the probe. The signal goes to the program alone; the script notices its end and
        // then ends the service.
        const qint64 pid = ask({{"op", "pid"}}).value("value").toInteger();
        // Without an answer the id reads as 0. The check matters because kill with 0 would signal
        // the process group of the test itself. In that case the orderly way is skipped and the
        // group is killed below.
        if (pid > 0) {
            ::kill(pid_t(pid), SIGTERM);
        }
        _probe.reset();
        // Waits for the script, not just for the program. The script ends after the service has,
        // so true means that both are gone and the data file is no longer being written by them.
        if (pid > 0 && _process.waitForFinished(kWaitMs)) {
            return true;
        }
        ::kill(-pid_t(_process.processId()), SIGKILL);
        // The SIGKILL above goes to a negative id, which means the whole process group that the
        // child modifier in start created: the script, the service and the program. Waiting here
        // lets QProcess collect the ended script, so that running() turns false.
        _process.waitForFinished(10000);
        return false;
    }
    [[nodiscard]] bool running() const { return _process.state() != QProcess::NotRunning; }

    /// One question to the probe; an empty object when the program does not answer.
    QJsonObject ask(const QJsonObject& question) {
        // One connection serves many questions and is made again when it was lost or not yet made.
        // A question is answered before the next is sent, so replies need no number to match them.
        if (!_probe || _probe->state() != QLocalSocket::ConnectedState) {
            _probe = std::make_unique<QLocalSocket>();
            _probe->connectToServer(probePath());
            // A short limit of 2 seconds, because a missing program is an ordinary case while it
            // starts: the caller gets an empty object, which reads as false, "" or 0, and its own
            // wait asks again.
            if (!_probe->waitForConnected(2000)) {
                _probe.reset();
                return {};
            }
        }
        // The protocol is one JSON object per line. The compact form is required: the indented one
        // contains newlines, and the probe would see several broken questions.
        _probe->write(QJsonDocument(question).toJson(QJsonDocument::Compact) + '\n');
        // A reply can arrive in pieces, so reading starts only when a complete line is there. A
        // long list of cards may need several rounds of this loop.
        while (!_probe->canReadLine()) {
            if (!_probe->waitForReadyRead(kWaitMs)) {
                // After a timeout the connection is given up, not just the question. If it stayed
                // open, a late reply would be read as the answer to the next question and shift
                // the ones after it.
                _probe.reset();
                return {};
            }
        }
        return QJsonDocument::fromJson(_probe->readLine()).object();
    }
    bool visible(const QString& object) {
        // False means hidden, absent or not answered. Waiting for something to disappear is
        // therefore mostly followed by a check of something that must be there.
        return ask({{"op", "visible"}, {"object", object}}).value("value").toBool();
    }
    // True says that the probe carried the action out, not that it had its effect. The steps wait
    // for the effect separately, in the window, in the data file or in both.
    bool act(const QJsonObject& question) { return ask(question).value("ok").toBool(); }
    QString text(const QString& object) {
        return ask({{"op", "text"}, {"object", object}}).value("value").toString();
    }
    /// The texts of the cards of the visible notes list (of that object name when given).
    [[nodiscard]] QStringList cards(const QString& list = {}) {
        // The position in this list is the index the probe takes in "open", "more", "pinned" and
        // "parts". It is good for the moment only, since a note that arrives or moves shifts the
        // others.
        QStringList texts;
        for (const QJsonValue& v : ask({{"op", "cards"}, {"object", list}}).value("value").toArray()) {
            texts << v.toString();
        }
        return texts;
    }
    /// The names of the media parts card `index` of the visible notes list lays out now.
    [[nodiscard]] QStringList parts(int index, const QString& list = {}) {
        QStringList names;
        for (const QJsonValue& v :
             ask({{"op", "parts"}, {"object", list}, {"index", index}}).value("value").toArray()) {
            names << v.toString();
        }
        return names;
    }
    /// The index of the first card of the visible notes list whose text holds `text`; -1 when none.
    int cardOf(const QString& text) {
        // A search for part of the text, unlike the exact match of a whole card that some steps
        // use. Check for -1 before using the result as an index.
        const QStringList shown = cards();
        const auto it =
            std::find_if(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(text); });
        return it == shown.end() ? -1 : int(it - shown.begin());
    }
    bool shows(const QString& text) {
        const QStringList shown = cards();
        return std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(text); });
    }
    /// The texts of the visible labels and buttons inside the visible widget of that name.
    [[nodiscard]] QStringList labels(const QString& object) {
        QStringList texts;
        for (const QJsonValue& v : ask({{"op", "labels"}, {"object", object}}).value("value").toArray()) {
            texts << v.toString();
        }
        return texts;
    }
    /// Presses the settings row of that label; a settings page still open goes back to the list
    /// first. False until the row was pressed.
    bool openSettingsRow(const QString& label) {
        // Made to be called repeatedly by a wait. If the row is not there because a sub-page is
        // open, this call goes back and still returns false; the next one finds the list and
        // presses the row.
        if (act({{"op", "settingsRow"}, {"label", label}})) {
            return true;
        }
        if (visible(QStringLiteral("titleBack"))) {
            act({{"op", "click"}, {"object", "titleBack"}});
        }
        return false;
    }
    /// Back to the notes page by the rail, until its composer shows.
    bool goHome() {
        // The click is tried once and must succeed; only the composer's appearance is waited for.
        // The steps that follow can then use the notes list at once.
        return act({{"op", "click"}, {"object", "railEntry_/home"}}) &&
               waitUntil([&] { return visible("composerInput"); }, kWaitMs);
    }
    /// The settings by the rail, then the row of that label pressed.
    bool openSetting(const QString& label) {
        return act({{"op", "click"}, {"object", "railIcon_设置"}}) &&
               waitUntil([&] { return openSettingsRow(label); }, kWaitMs);
    }
    /// Presses `button` until `done`: once, and again after each refusal's toast has gone (a
    /// press refused while the page still loads). The toasts seen land in `said`.
    bool pressUntil(const QString& button, const std::function<bool()>& done, QStringList& said) {
        // `pressed` means that a press is waiting for its outcome. Traced: the first poll presses
        // and sets it; later polls do nothing while no toast shows; a toast clears it; once the
        // toast has gone the button is pressed again. So a slow success is not answered with a
        // second press, which could send the same note twice.
        bool pressed = false;
        return waitUntil(
            [&] {
                // Asked before anything else, so a press that has worked is not followed by
                // another even if a toast happens to be showing.
                if (done()) {
                    return true;
                }
                const QString toast = text(QStringLiteral("topToastText"));
                if (!toast.isEmpty()) {
                    // A toast stays up over several polls. Comparing with the last entry records
                    // it once, while the same text after a different toast is recorded again.
                    if (said.isEmpty() || said.last() != toast) {
                        said << toast;
                    }
                    pressed = false;
                } else if (!pressed) {
                    // A press the probe could not make leaves this false, so the next poll tries
                    // again without waiting for a toast.
                    pressed = act({{"op", "click"}, {"object", button}});
                }
                return false;
            },
            kWaitMs);
    }
    [[nodiscard]] QStringList tags() {
        QStringList names;
        for (const QJsonValue& v : ask({{"op", "tags"}}).value("value").toArray()) {
            names << v.toString();
        }
        return names;
    }
    /// Whether the folder section lists the folder of that name the service keeps.
    bool folderShown(const DataFile& data, const QString& name) {
        // Asks the data file first for the ids of the folder, then asks the window for either of
        // them, since the section may know the folder by its unique id or by its number. With no
        // such folder at the service nothing is asked and the result is false.
        const QJsonObject folders = data.folderOf(name);
        for (const QString& id :
             {folders.value("unique_id").toString(), QString::number(folders.value("id").toInteger())}) {
            // A folder without a number gives toInteger() = 0 and so the text "0", which is no
            // real id. Without this check the window would be asked for a folder called "0".
            if (!id.isEmpty() && id != QLatin1String("0") &&
                ask({{"op", "folderShown"}, {"id", id}}).value("value").toBool()) {
                return true;
            }
        }
        return false;
    }
    /// The window holding `object`, saved as the step's picture.
    bool screen(const QString& step, const QString& object) {
        // Pictures are numbered in the order taken, with two digits so that a file listing keeps
        // that order: the first is 01-wrong-code.png, the second device's first is
        // second-01-notes.png. The count rises even when the grab fails.
        const QString name = QStringLiteral("%1%2-%3.png")
                                 .arg(prefix())
                                 .arg(++_screenCount, 2, 10, QLatin1Char('0'))
                                 .arg(step);
        return act({{"op", "grab"}, {"object", object}, {"path", _screens + '/' + name}});
    }

private:
    // Empty on the first road and "second-" on the second device. Both share one root and one
    // pictures folder, so this is what keeps their sockets, logs and pictures apart.
    [[nodiscard]] QString prefix() const { return _device.isEmpty() ? QString() : _device + '-'; }
    [[nodiscard]] QString probePath() const { return _root + '/' + prefix() + QStringLiteral("probe.sock"); }

    // The build folder the script is given: the real service, and the real program behind a
    // script that preloads the probe into it alone (the script's shell and the service resolve
    // none of the program's symbols). Its keys and environments file stay the walk's own.
    void makeBuildFolder() {
        // A second road runs this again on the same folder. The link is then already there and
        // stays as it is, and the program's script is written again with the same text.
        _build = _root + QStringLiteral("/build");
        QDir().mkpath(_build + QStringLiteral("/tools/local_service"));
        QFile::link(QStringLiteral(VORLEN_LOCAL_SERVICE_PATH),
                    _build + QStringLiteral("/tools/local_service/vorlen_local_service"));
        QFile program(_build + QStringLiteral("/vorlen_desktop"));
        if (program.open(QIODevice::WriteOnly)) {
            // LD_PRELOAD is set for this one command. exec replaces the shell, so the process the
            // run script started becomes the program itself and its end is seen directly; "$@"
            // passes arguments on unchanged even when they contain spaces.
            program.write(QStringLiteral("#!/bin/sh\nLD_PRELOAD='%1' exec '%2' \"$@\"\n")
                              .arg(QStringLiteral(VORLEN_E2E_PROBE_PATH), QStringLiteral(VORLEN_DESKTOP_PATH))
                              .toUtf8());
            program.close();
            // A file created through QFile is not executable, and the run script starts this one
            // as a program.
            program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QString _root;
    // Empty for the first road, which starts service and program. A name makes this a second
    // device: it selects the script's option, the file prefix and whether old pictures are
    // cleared.
    QString _device;
    QString _build;
    QString _screens;
    quint16 _port = 0;
    // Runs and pictures are counted over the life of the object, not per start, so the names go on
    // counting after a restart.
    int _runs = 0;
    int _screenCount = 0;
    QProcess _process;
    // Null until the first question and again after a failure, a stop or a new start. ask makes
    // the connection when it needs one.
    std::unique_ptr<QLocalSocket> _probe;
};

// Each step's failures carry its name.
#define WALK_STEP(name)          \
    SCOPED_TRACE("step: " name); \
    std::cout << "[walk] " << (name) << std::endl

// Leaves the page with the phone entered and a code sent, ready for typeCode. An ASSERT in a
// helper returns from the helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE; otherwise
// the walk would go on after a failed sign-in.
void signInPage(Road& road) {
    ASSERT_TRUE(waitUntil([&] { return road.visible("loginPage"); }, kWaitMs)) << "the sign-in page";
    // The page may open on another way of signing in. The buttons for the ways share one object
    // name, so the tool tip picks the phone one.
    if (!road.visible("phoneField")) {
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "methodButton"}, {"toolTip", "手机号登录"}}));
    }
    ASSERT_TRUE(waitUntil([&] { return road.visible("phoneField"); }, kWaitMs)) << "sign-in by phone";
    ASSERT_TRUE(road.act({{"op", "type"}, {"object", "phoneField"}, {"text", kPhone}}));
    ASSERT_TRUE(road.act({{"op", "click"}, {"object", "sendCodeButton"}}));
    // The button counts down once the service has issued the code.
    ASSERT_TRUE(waitUntil(
        [&] { return road.text("sendCodeButton").contains(QRegularExpression(QStringLiteral("\\d"))); },
        kWaitMs))
        << "the code was not sent";
}

void typeCode(Road& road, const QString& code) {
    // Selects and deletes what the field holds before typing. After the refused code the field may
    // still contain it, and "1111" followed by "3579" would read 11113579.
    ASSERT_TRUE(road.act({{"op", "key"},
                          {"object", "codeField"},
                          {"key", int(Qt::Key_A)},
                          {"modifiers", int(Qt::ControlModifier)}}));
    ASSERT_TRUE(road.act({{"op", "key"}, {"object", "codeField"}, {"key", int(Qt::Key_Backspace)}}));
    ASSERT_TRUE(road.act({{"op", "type"}, {"object", "codeField"}, {"text", code}}));
    // Reads the field back, so that input that was lost or doubled is reported here and not later
    // as a refused sign-in.
    ASSERT_EQ(road.text("codeField"), code);
}

// One long test, because its steps build on each other: later ones use the notes, the password and
// the ids that earlier ones left. A step has a block of its own, which ends the trace WALK_STEP
// sets. ASSERT ends the walk where going on makes no sense; EXPECT records a failure and lets the
// later steps run.
TEST(RoadWalk, EveryStepOfTheRoadThroughRunShKeepsItsEffectAcrossARestart) {
    if (!kWaiting.isEmpty()) {
        std::cout << "[walk] waiting (not walked yet): " << kWaiting.join(QStringLiteral("; ")).toStdString()
                  << std::endl;
    }
    // Declared before the road, so it is destroyed after it: the programs are stopped first and
    // their homes and data file are removed afterwards.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept for a look at the data file, the homes and the files the walk made.
    dir.setAutoRemove(!qEnvironmentVariableIsSet("VORLEN_E2E_KEEP"));
    Road road(dir.path());
    ASSERT_NE(road.port(), 0);
    DataFile data(road.dataPath());
    // Has to come before road.start, since the environment set there names this file as the audio
    // input. Eight seconds of sound serve both the dictation and the recording.
    ASSERT_TRUE(writeSpeechWav(dir.filePath(QStringLiteral("speech.wav")), 8));
    std::cout << "[walk] screens and logs: " << road.screens().toStdString() << std::endl;
    road.start();

    {
        WALK_STEP("sign-in with a wrong code");
        ASSERT_NO_FATAL_FAILURE(signInPage(road));
        ASSERT_NO_FATAL_FAILURE(typeCode(road, kWrongCode));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "submitButton"}}));
        // The toast is the sign that the service has answered. The checks below that nobody was
        // signed in mean something only after it; before, they would hold simply because nothing
        // had happened yet.
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("topToastText").contains(QStringLiteral("验证码错误")); }, kWaitMs))
            << "the wrong code was not said";
        EXPECT_TRUE(road.screen(QStringLiteral("wrong-code"), QStringLiteral("loginPage")));
        EXPECT_TRUE(road.visible("phoneField")) << "the sign-in page went away";
        EXPECT_FALSE(road.visible("composerInput"));
        EXPECT_EQ(data.signIns(), 0) << "a wrong code signed someone in";
    }
    {
        WALK_STEP("sign-in by phone and code");
        // Continues on the page the refusal left: the phone is still entered and the code already
        // sent, so only the code is replaced and no second one is requested.
        ASSERT_NO_FATAL_FAILURE(typeCode(road, kSmsCode));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "submitButton"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("composerInput"); }, kWaitMs)) << "the notes page";
        EXPECT_EQ(data.signIns(), 1);
        EXPECT_TRUE(road.screen(QStringLiteral("notes"), QStringLiteral("composerInput")));
    }
    const QString text = QStringLiteral("周五下午三点复盘 walk");
    {
        WALK_STEP("a note");
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "composerInput"}, {"text", text}}));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "sendButton"}}));
        // The card and the data file are awaited separately, because a card in the list does not
        // show that the note has reached the service.
        ASSERT_TRUE(waitUntil([&] { return road.shows(text); }, kWaitMs))
            << road.cards().join('|').toStdString();
        ASSERT_TRUE(waitUntil([&] { return data.keeps(text); }, kWaitMs))
            << "the note did not reach the service";
        EXPECT_TRUE(road.screen(QStringLiteral("note"), QStringLiteral("composerInput")));
    }
    // The text the edit adds. The steps below look for it joined to the first text, since the
    // first text by itself was there before the edit and would match at once.
    const QString more = QStringLiteral("，带上数据");
    {
        WALK_STEP("the note's edit");
        // Index 0 is certain here because the walk has written just one note so far. Later steps,
        // with more cards in the list, look the index up by text.
        ASSERT_TRUE(road.act({{"op", "edit"}, {"index", 0}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.ask({{"op", "editPanelOpen"}}).value("value").toBool();
            },
            kWaitMs))
            << "the inline edit did not open";
        ASSERT_TRUE(road.act({{"op", "editPanel"}, {"append", more}}));
        ASSERT_TRUE(waitUntil([&] { return road.shows(text + more); }, kWaitMs))
            << road.cards().join('|').toStdString();
        ASSERT_TRUE(waitUntil([&] { return data.keeps(text + more); }, kWaitMs))
            << "the edit did not reach the service";
        EXPECT_TRUE(road.screen(QStringLiteral("edit"), QStringLiteral("composerInput")));
    }
    const QString folder = QStringLiteral("走查文件夹");
    {
        WALK_STEP("a folder");
        ASSERT_TRUE(road.act({{"op", "addFolder"}, {"name", folder}})) << "no folder section or name box";
        ASSERT_TRUE(waitUntil([&] { return data.kept("folders").contains(folder); }, kWaitMs))
            << "the folder did not reach the service: " << data.kept("folders").toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.folderShown(data, folder); }, kWaitMs))
            << "the folder is not in the folder section";
        EXPECT_TRUE(road.screen(QStringLiteral("folder"), QStringLiteral("composerInput")));
    }
    {
        WALK_STEP("a pin");
        ASSERT_TRUE(road.act({{"op", "more"}, {"index", 0}})) << "no more button on the card";
        // The menu comes up some time after the press on the card's button, so choosing the entry
        // is tried until the menu is there to take it.
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "menuEntry"}, {"text", "置顶"}});
            },
            kWaitMs))
            << "no 置顶 in the card's menu";
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.ask({{"op", "pinned"}, {"index", 0}}).value("value").toBool();
            },
            kWaitMs))
            << "the card does not show the pin";
        ASSERT_TRUE(waitUntil([&] { return data.note(text).value("is_top").toInt() == 1; }, kWaitMs))
            << "the pin did not reach the service: "
            << QJsonDocument(data.note(text)).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("pin"), QStringLiteral("composerInput")));
    }
    const QString tag = QStringLiteral("走查");
    // The note ends in # plus the tag's name and a space. tagsOf compares whole names, so the
    // service must have stored exactly 走查, without the # or the space.
    const QString tagged = QStringLiteral("带标签的笔记 #") + tag + QStringLiteral(" ");
    {
        WALK_STEP("a tag");
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "composerInput"}, {"text", tagged}}));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "sendButton"}}));
        // Searches for the words before the tag, so the check does not depend on how the tag
        // itself is written into the content.
        ASSERT_TRUE(waitUntil([&] { return data.keeps(QStringLiteral("带标签的笔记")); }, kWaitMs))
            << "the tagged note did not reach the service";
        ASSERT_TRUE(
            waitUntil([&] { return data.tagsOf(QStringLiteral("带标签的笔记")).contains(tag); }, kWaitMs))
            << "the note's tag did not reach the service: "
            << QJsonDocument(data.note(QStringLiteral("带标签的笔记")))
                   .toJson(QJsonDocument::Compact)
                   .toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.tags().contains(tag); }, kWaitMs))
            << "the tag section lists " << road.tags().join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("tag"), QStringLiteral("composerInput")));
    }
    QStringList pictureKeys;
    {
        WALK_STEP("a picture note whose object is in the service's storage");
        const QString picture = dir.filePath(QStringLiteral("walk-picture.png"));
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(40, 160, 90));
        // The painter is a temporary that is destroyed at the end of this statement. Painting is
        // thus finished before the image is saved below.
        QPainter(&image).fillRect(40, 40, 120, 80, QColor(240, 200, 40));
        ASSERT_TRUE(image.save(picture));
        // Taken before the picture is chosen, so that an object uploaded as early as the choosing,
        // before the note is sent, still counts as new.
        const QStringList before = data.objectKeys();
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", "albumButton"}}));
        QJsonObject chosen;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The answer is kept outside the wait because the failure message further down
                // prints it, to tell a refused file from a picture that did not show up.
                chosen = road.ask({{"op", "fileDialog"}, {"path", picture}});
                return chosen.value("ok").toBool();
            },
            kWaitMs))
            << "no file dialog for the picture";
        ASSERT_TRUE(waitUntil([&] { return road.visible("thumb0"); }, kWaitMs))
            << "the picture is not in the composer; chosen "
            << QJsonDocument(chosen).toJson(QJsonDocument::Compact).toStdString() << ", toast "
            << road.text("topToastText").toStdString();
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "sendButton"}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                // The list is built afresh on each poll; without clearing, a key found twice would
                // be listed twice.
                pictureKeys.clear();
                for (const QString& key : data.objectKeys()) {
                    // Two conditions: the object is new since `before`, and a note's stored text
                    // holds the last part of its key, for a/b/c.png the part c.png. An upload that
                    // no note refers to does not pass.
                    if (!before.contains(key) && data.noteNames(key.section('/', -1))) {
                        pictureKeys << key;
                    }
                }
                return !pictureKeys.isEmpty();
            },
            kWaitMs))
            << "no stored object that a note names: " << data.objectKeys().join('|').toStdString();
        std::cout << "[walk] picture objects: " << pictureKeys.join(' ').toStdString() << std::endl;
        EXPECT_TRUE(road.screen(QStringLiteral("picture"), QStringLiteral("composerInput")));
    }
    {
        WALK_STEP("the note's detail");
        // indexOf with a regular expression matches a whole entry, so the card must read exactly
        // the edited text. Escaping keeps the note's characters from acting as pattern signs. With
        // no such card the result is -1, which the next line catches.
        const int index =
            int(road.cards().indexOf(QRegularExpression(QRegularExpression::escape(text + more))));
        ASSERT_GE(index, 0) << road.cards().join('|').toStdString();
        ASSERT_TRUE(road.act({{"op", "open"}, {"index", index}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("noteDetailPage"); }, kWaitMs))
            << "the detail did not open";
        EXPECT_TRUE(road.screen(QStringLiteral("detail"), QStringLiteral("noteDetailPage")));
    }
    const QString exports = dir.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    // Gives the bytes of the first file with that suffix, or nothing when there is none or it
    // cannot be opened yet. Callers wait until the bytes start with the right signature, so an
    // export still being written is simply read again.
    const auto exported = [&](const QString& suffix) {
        const QStringList found = QDir(exports).entryList({QStringLiteral("*.") + suffix}, QDir::Files);
        if (found.isEmpty()) {
            return QByteArray();
        }
        QFile f(QDir(exports).filePath(found.first()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Runs the export as far as choosing the folder; the caller then waits for the file. It
    // returns nothing, as the ASSERT macros require, and so is called inside
    // ASSERT_NO_FATAL_FAILURE to stop the walk when a part fails.
    const auto exportTo = [&](const char* row) {
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "detailExportButton"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible(QString::fromLatin1(row)); }, kWaitMs))
            << "no export menu";
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", QString::fromLatin1(row)}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "fileDialog"}, {"path", exports}});
            },
            kWaitMs))
            << "no folder dialog";
    };
    {
        WALK_STEP("the note's PDF export in the chosen folder");
        ASSERT_NO_FATAL_FAILURE(exportTo("exportPdfRow"));
        ASSERT_TRUE(waitUntil([&] { return exported(QStringLiteral("pdf")).startsWith("%PDF"); }, kWaitMs))
            << "no PDF in " << exports.toStdString() << ": "
            << QDir(exports).entryList().join('|').toStdString();
    }
    {
        WALK_STEP("the note's Word export in the chosen folder");
        ASSERT_NO_FATAL_FAILURE(exportTo("exportWordRow"));
        // A Word file is a ZIP archive and starts with the letters PK. The search by suffix keeps
        // the PDF from the step before, which lies in the same folder, out of this check.
        ASSERT_TRUE(waitUntil([&] { return exported(QStringLiteral("docx")).startsWith("PK"); }, kWaitMs))
            << "no Word file in " << exports.toStdString() << ": "
            << QDir(exports).entryList().join('|').toStdString() << ", toast "
            << road.text("topToastText").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("exports"), QStringLiteral("noteDetailPage")));
    }
    {
        WALK_STEP("the detail's template tab lists the seeded cards");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "rightTab_1"}}));
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("templateCard_0").contains(QStringLiteral("会议纪要")); }, kWaitMs))
            << "the first card says " << road.text("templateCard_0").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("template"), QStringLiteral("noteDetailPage")));
    }
    {
        WALK_STEP("a template card applied, its text streaming in and kept");
        // The note's id is read before the template is applied. The generated text repeats the
        // note's words, as the wait on templateNoteBody shows, so afterwards a look-up by text may
        // meet the record as well as the note.
        const QJsonObject parent = data.note(text);
        const QString parentId = parent.value("unique_id").toString();
        ASSERT_FALSE(parentId.isEmpty());
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "templateCard_0"}}));
        // First the heading, then the note's own text further on: two waits, so that a failure
        // shows whether nothing arrived or the stream stopped part way.
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("templateNoteBody").contains(QStringLiteral("会议纪要")); }, kWaitMs))
            << "no text streamed in: the body says " << road.text("templateNoteBody").toStdString();
        ASSERT_TRUE(waitUntil([&] { return road.text("templateNoteBody").contains(text + more); }, kWaitMs))
            << road.text("templateNoteBody").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("template-applied"), QStringLiteral("noteDetailPage")));
        ASSERT_TRUE(waitUntil([&] { return !data.templateRecordOf(parentId).isEmpty(); }, kWaitMs))
            << "the template record did not reach the service";
        EXPECT_TRUE(QJsonDocument(data.templateRecordOf(parentId).value("content").toArray())
                        .toJson()
                        .contains(QStringLiteral("会议纪要").toUtf8()));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "detailBack"}}));
        ASSERT_TRUE(waitUntil([&] { return !road.visible("noteDetailPage"); }, kWaitMs))
            << "the detail stays open";
    }
    {
        WALK_STEP("dictation with the file microphone fills the composer");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "dictationButton"}}));
        // The result is kept and not asserted at once, so that the picture of the window is taken
        // even when nothing was heard. The second press of the button, further down, ends the
        // dictation.
        const bool heard = waitUntil(
            [&] { return road.text("composerInput").contains(QStringLiteral("这是听到的第1句话")); },
            kWaitMs);
        EXPECT_TRUE(road.screen(QStringLiteral("dictation"), QStringLiteral("composerInput")));
        ASSERT_TRUE(heard) << "the composer holds \"" << road.text("composerInput").toStdString() << '"';
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "dictationButton"}}));
    }
    QString voiceId;
    {
        WALK_STEP("a recording with the file microphone saved as a voice note with its transcript");
        // The notes as they stand before the recording. The voice note is recognised below as the
        // one that is not among them.
        const QList<QJsonObject> before = data.all();
        // The dictation's slot is free once its stream has closed: until then the button says
        // "语音输入进行中" and is pressed again once that toast has gone.
        QString toast;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (road.visible("recordingFinishButton")) {
                    return true;
                }
                toast = road.text("topToastText");
                // Pressed only when no toast is up and the recording page has not opened. Without
                // the second condition a press could fall into the time between the page's opening
                // and its finish button's showing.
                if (toast.isEmpty() && !road.visible("recordingSummaryPage")) {
                    road.act({{"op", "click"}, {"object", "recordingSummaryButton"}});
                }
                return false;
            },
            kWaitMs))
            << "no finish button; toast " << toast.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                // Accepts whatever sentence number the transcript has reached, unlike the
                // dictation step, which expects the first one.
                return road.text("recordingTranscript")
                    .contains(QRegularExpression(QStringLiteral("这是听到的第\\d+句话")));
            },
            kWaitMs))
            << "the transcript shows " << road.text("recordingTranscript").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("recording"), QStringLiteral("recordingFinishButton")));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "recordingFinishButton"}}));
        QJsonObject voice;
        ASSERT_TRUE(waitUntil(
            [&] {
                // A confirmation may come up between the finish button and the saved note. It is
                // pressed when it shows, within the same wait, so the step works with or without
                // it.
                if (road.visible("viewpointConfirm")) {
                    road.act({{"op", "click"}, {"object", "viewpointConfirm"}});
                }
                for (const QJsonObject& n : data.all()) {
                    // A record added to another note is new as well but names its parent, so the
                    // check for an empty parent_id keeps it from being taken for the voice note.
                    if (!before.contains(n) && n.value("parent_id").toString().isEmpty()) {
                        voice = n;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs))
            << "no voice note at the service; toast " << road.text("topToastText").toStdString();
        voiceId = voice.value("unique_id").toString();
        EXPECT_EQ(voice.value("type").toInt(), 7)
            << QJsonDocument(voice).toJson(QJsonDocument::Compact).toStdString();
        const QJsonArray audio = voice.value("attachment").toArray();
        ASSERT_FALSE(audio.isEmpty()) << "the voice note carries no audio";
        const QString audioPath = audio.first().toObject().value("path").toString();
        EXPECT_TRUE(audioPath.endsWith(".mp3")) << audioPath.toStdString();
        // The attachment's path must be equal to a storage key as a whole, where the picture step
        // compares the last part of the key. The upload may end after the note was saved, hence
        // the wait.
        EXPECT_TRUE(waitUntil([&] { return data.objectKeys().contains(audioPath); }, kWaitMs))
            << "the recording's audio is not in the service's storage: " << audioPath.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] { return data.transcriptOf(voiceId).contains(QStringLiteral("这是听到的第")); }, kWaitMs))
            << "the transcript did not reach the service: " << data.transcriptOf(voiceId).toStdString();
        // The saved recording opens in the detail; the walk goes back to the list.
        ASSERT_TRUE(waitUntil([&] { return road.visible("noteDetailPage"); }, kWaitMs))
            << "the recording's detail did not open";
        EXPECT_TRUE(road.screen(QStringLiteral("recorded"), QStringLiteral("noteDetailPage")));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "detailBack"}}));
        ASSERT_TRUE(waitUntil([&] { return !road.visible("noteDetailPage"); }, kWaitMs))
            << "the detail stays open";
    }
    {
        WALK_STEP("flomo import: a corrupt zip is refused and imports nothing");
        // Compared with the count after the failure. A comparison suits this better than a fixed
        // number, since it stays right when steps are added before it.
        const int before = data.topNotes();
        ASSERT_TRUE(road.openSetting(QStringLiteral("导入笔记"))) << "no 导入笔记 in the settings";
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "importChip"}, {"name", "flomo"}});
            },
            kWaitMs))
            << "no flomo source on the import page";
        ASSERT_TRUE(waitUntil([&] { return road.visible("importDropZone"); }, kWaitMs)) << "no import dialog";
        const QString broken = dir.filePath(QStringLiteral("broken-flomo.zip"));
        {
            QFile f(broken);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file starts with the four signature bytes of a ZIP entry and goes on with 512
            // times 'x', 516 bytes in all. It passes for an archive at first sight but has no
            // entry or directory that could be read.
            f.write(QByteArray("PK\x03\x04", 4) + QByteArray(512, 'x'));
        }
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", "importDropZone"}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "fileDialog"}, {"path", broken}});
            },
            kWaitMs))
            << "no file dialog for the zip";
        // Compares whole labels. Waiting for the failure to be shown also puts the count below
        // after the end of the import, when notes could have been created.
        ASSERT_TRUE(waitUntil([&] { return road.labels("importList").contains(QStringLiteral("上传失败")); },
                              kWaitMs))
            << "the failed import is not said: " << road.labels("importList").join('|').toStdString()
            << ", toast " << road.text("topToastText").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("import-corrupt"), QStringLiteral("importPage")));
        EXPECT_EQ(data.topNotes(), before) << "a corrupt zip imported notes";
    }
    {
        WALK_STEP("flomo import: a two-memo zip imported as two notes");
        const QString zip = dir.filePath(QStringLiteral("flomo-walk.zip"));
        {
            QFile f(zip);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // One archive with one page that holds two memos, so the step also shows that the
            // number of notes follows the memos and not the files. The inner block closes the file
            // before the dialog is given its path.
            f.write(vorlen::test::makeZip(
                {{"flomo/走查的笔记.html",
                  vorlen::test::flomoHtml({{"2024-03-01 09:00:00", "<p>flomo 第一条备忘</p>", {}},
                                           {"2024-03-02 10:30:00", "<p>flomo 第二条备忘</p>", {}}})}}));
        }
        // The failed import leaves its dialog open, and this step goes on in it without opening
        // the page again.
        ASSERT_TRUE(road.visible("importDropZone")) << "the import dialog closed";
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", "importDropZone"}}));
        QJsonObject chosen;
        ASSERT_TRUE(waitUntil(
            [&] {
                chosen = road.ask({{"op", "fileDialog"}, {"path", zip}});
                return chosen.value("ok").toBool();
            },
            kWaitMs))
            << "no file dialog for the zip";
        ASSERT_TRUE(waitUntil(
            [&] {
                return data.keeps(QStringLiteral("flomo 第一条备忘")) &&
                       data.keeps(QStringLiteral("flomo 第二条备忘"));
            },
            kWaitMs))
            << "the memos did not become notes at the service; chosen "
            << QJsonDocument(chosen).toJson(QJsonDocument::Compact).toStdString() << ", the list says "
            << road.labels("importList").join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("import"), QStringLiteral("importPage")));
        // The dialog is modal: it goes before the walk leaves the page.
        ASSERT_TRUE(road.act({{"op", "closeDialog"}, {"object", "importDialogFrame"}}));
        ASSERT_TRUE(waitUntil([&] { return !road.visible("importDropZone"); }, kWaitMs))
            << "the import dialog stays";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/home"}}));
        EXPECT_TRUE(waitUntil([&] { return road.shows(QStringLiteral("flomo 第二条备忘")); }, kWaitMs))
            << "the imported notes are not listed: " << road.cards().join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("imported"), QStringLiteral("composerInput")));
    }
    {
        WALK_STEP("the detail's related notes tab lists the notes the service relates");
        // The two memos share words ("flomo", "备忘"); the walk's other notes share none with them.
        const QString second = QStringLiteral("flomo 第二条备忘");
        const QString first = QStringLiteral("flomo 第一条备忘");
        // The list has taken the import in once the left panel counts what it lists.
        ASSERT_TRUE(waitUntil(
            [&] {
                // Both halves are needed: the card must be there, and the count beside 全部 must
                // equal the number of cards. While notes are still coming in the list shifts, and
                // the index taken next could point at another card.
                return road.cardOf(second) >= 0 &&
                       road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger() ==
                           road.cards().size();
            },
            kWaitMs))
            << "全部 reads " << road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger()
            << " for the list " << road.cards().join('|').toStdString();
        ASSERT_TRUE(road.act({{"op", "open"}, {"index", road.cardOf(second)}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("noteDetailPage"); }, kWaitMs))
            << "the memo's detail did not open";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "rightTab_2"}})) << "no related notes tab";
        QString related;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Names the list, because the question without a name is answered from the notes
                // list that is visible, and this one sits inside the detail.
                related = road.cards(QStringLiteral("relatedNotesList")).join('|');
                return related.contains(first);
            },
            kWaitMs))
            << "the related notes tab lists \"" << related.toStdString() << "\" and says "
            << road.labels("relatedNotesTab").join('|').toStdString();
        // Neither the open note itself nor a note sharing no word or tag with it.
        EXPECT_EQ(road.cards(QStringLiteral("relatedNotesList")), QStringList{first});
        EXPECT_TRUE(road.screen(QStringLiteral("related"), QStringLiteral("noteDetailPage")));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "detailBack"}}));
        ASSERT_TRUE(waitUntil([&] { return !road.visible("noteDetailPage"); }, kWaitMs))
            << "the detail stays open";
    }
    const QString boxed = QStringLiteral("柜里的走查笔记");
    const QString pin = QStringLiteral("1357");
    {
        WALK_STEP("the safety box: a first password set twice opens it");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/discovery"}}));
        // This heading shows that the user has no password yet. After the box was locked or the
        // program restarted the same page says 请输入密码 instead, and the later steps wait for that
        // one.
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("safetyBoxPwdHeading") == QStringLiteral("请设置密码"); }, kWaitMs))
            << "the password page says " << road.text("safetyBoxPwdHeading").toStdString();
        ASSERT_TRUE(road.act({{"op", "boxPin"}, {"text", pin}}));
        // Waiting for the changed heading keeps the two entries apart, so the second one is taken
        // as the repetition and not as more digits of the first.
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("safetyBoxPwdHeading") == QStringLiteral("请再次输入密码"); }, kWaitMs))
            << road.text("safetyBoxPwdHeading").toStdString();
        ASSERT_TRUE(road.act({{"op", "boxPin"}, {"text", pin}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("safetyBoxComposer"); }, kWaitMs))
            << "the box did not open; the page says " << road.text("safetyBoxPwdHint").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("box-open"), QStringLiteral("safetyBoxComposer")));
    }
    {
        WALK_STEP("the safety box: a note put in reaches the service sealed");
        // The box page's composer has the same object name as the one of the notes page. Waiting
        // for safetyBoxComposer in the step before is what makes sure that the text goes into the
        // box.
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "composerInput"}, {"text", boxed}}));
        QStringList said;
        // The box has been empty so far, so the first box note at the service is the one sent
        // here. Refusals while the page loads are collected in `said` and printed, without failing
        // the step.
        ASSERT_TRUE(road.pressUntil(
            QStringLiteral("sendButton"), [&] { return !data.vaultNotes().isEmpty(); }, said))
            << "no box note at the service; toasts " << said.join('|').toStdString();
        if (!said.isEmpty()) {
            std::cout << "[walk] the box's send was refused first: " << said.join('|').toStdString()
                      << std::endl;
        }
        const QJsonObject sealed = data.vaultNotes().first();
        EXPECT_FALSE(sealed.value("secret_content").toString().isEmpty());
        EXPECT_FALSE(sealed.value("nonce").toString().isEmpty());
        // Looks through the stored text of the note rows for the words, not just the content
        // field, so a copy in clear under another name would be found as well.
        EXPECT_FALSE(data.noteNames(boxed)) << "the box note's text is at the service in clear";
        EXPECT_TRUE(waitUntil([&] { return road.shows(boxed); }, kWaitMs))
            << "the box lists " << road.cards().join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("box-note"), QStringLiteral("safetyBoxComposer")));
    }
    {
        WALK_STEP("the safety box: locked, a wrong password refused, the right one opens");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "safetyBoxLock"}}));
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("safetyBoxPwdHeading") == QStringLiteral("请输入密码"); }, kWaitMs))
            << "the lock did not bring the password back: " << road.text("safetyBoxPwdHeading").toStdString();
        // The lock must have taken the box's page away, not just laid the password page beside it.
        // The same check follows the wrong password below.
        EXPECT_FALSE(road.visible("safetyBoxComposer"));
        ASSERT_TRUE(road.act({{"op", "boxPin"}, {"text", "9024"}}));
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("safetyBoxPwdHint") == QStringLiteral("密码错误，请重新输入"); }, kWaitMs))
            << "the wrong password was not said: " << road.text("safetyBoxPwdHint").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("box-wrong-password"), QStringLiteral("safetyBoxPwdPage")));
        EXPECT_FALSE(road.visible("safetyBoxComposer")) << "a wrong password opened the box";
        ASSERT_TRUE(road.act({{"op", "boxPin"}, {"text", pin}}));
        ASSERT_TRUE(
            waitUntil([&] { return road.visible("safetyBoxComposer") && road.shows(boxed); }, kWaitMs))
            << "the right password did not open the box: " << road.cards().join('|').toStdString();
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/home"}}));
        // Waits for a known note first. Only with the list filled does the check below, that the
        // box note is missing from it, say anything.
        ASSERT_TRUE(
            waitUntil([&] { return road.visible("composerInput") && road.shows(text + more); }, kWaitMs));
        EXPECT_FALSE(road.shows(boxed)) << "the box note is on the notes page";
    }
    {
        WALK_STEP("the safety box: a note moved in from the notes page is sealed, moved out in clear");
        const QString memo = QStringLiteral("flomo 第一条备忘");
        // The id is taken while the text is still readable at the service. From the sealing on, it
        // is the one way to find this note again.
        const QString uid = data.note(memo).value("unique_id").toString();
        ASSERT_FALSE(uid.isEmpty()) << "no memo at the service";
        const int index = int(road.cards().indexOf(QRegularExpression(QRegularExpression::escape(memo))));
        ASSERT_GE(index, 0) << road.cards().join('|').toStdString();
        ASSERT_TRUE(road.act({{"op", "more"}, {"index", index}})) << "no more button on the card";
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "menuEntry"}, {"text", "移入保险柜"}});
            },
            kWaitMs))
            << "no 移入保险柜 in the card's menu";
        ASSERT_TRUE(waitUntil(
            [&] {
                // Sealed means four things at once: the box flag is set, the sealed text is there,
                // its nonce is there, and the memo's words are in none of the note rows. Waiting
                // for them together allows the service to receive the change in more than one
                // write.
                const QJsonObject n = data.byId(uid);
                return n.value("is_vault").toInt() == 1 && !n.value("secret_content").toString().isEmpty() &&
                       !n.value("nonce").toString().isEmpty() && !data.noteNames(memo);
            },
            kWaitMs))
            << "the moved note is not sealed at the service: "
            << QJsonDocument(data.byId(uid)).toJson(QJsonDocument::Compact).toStdString() << ", toast "
            << road.text("topToastText").toStdString();
        EXPECT_TRUE(waitUntil([&] { return !road.shows(memo); }, kWaitMs)) << "the moved note stays listed";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/discovery"}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                // The box may still be open from the step before or may ask for its password
                // again. The poll handles both: with the composer visible it looks for the note,
                // with the heading asking it enters the password, and otherwise it waits.
                if (road.visible("safetyBoxComposer")) {
                    return road.shows(memo);
                }
                if (road.text("safetyBoxPwdHeading") == QStringLiteral("请输入密码")) {
                    road.act({{"op", "boxPin"}, {"text", pin}});
                }
                return false;
            },
            kWaitMs))
            << "the box lists " << road.cards().join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("box-moved-in"), QStringLiteral("safetyBoxComposer")));
        // Looked up anew because the box has a list of its own: besides the moved memo it holds
        // the note written there earlier.
        const int boxIndex = int(road.cards().indexOf(QRegularExpression(QRegularExpression::escape(memo))));
        ASSERT_GE(boxIndex, 0);
        ASSERT_TRUE(road.act({{"op", "more"}, {"index", boxIndex}})) << "no more button on the box card";
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "menuEntry"}, {"text", "移出保险柜"}});
            },
            kWaitMs))
            << "no 移出保险柜 in the box card's menu";
        // is_vault also reads 0 when the note is not found or lacks the field. The second
        // condition, the memo's text readable in the content again, is what shows that the note
        // really came out.
        ASSERT_TRUE(waitUntil(
            [&] { return data.byId(uid).value("is_vault").toInt() == 0 && data.keeps(memo); }, kWaitMs))
            << "the note moved out is not in clear at the service: "
            << QJsonDocument(data.byId(uid)).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(data.byId(uid).value("secret_content").toString().isEmpty())
            << "the note moved out keeps its sealed text";
        EXPECT_TRUE(waitUntil([&] { return !road.shows(memo); }, kWaitMs)) << "the note stays in the box";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/home"}}));
        EXPECT_TRUE(waitUntil([&] { return road.visible("composerInput") && road.shows(memo); }, kWaitMs))
            << "the note moved out is not on the notes page: " << road.cards().join('|').toStdString();
    }
    const QString link = QStringLiteral("https://www.example.com/walk/article");
    {
        WALK_STEP("link parse: a link becomes a note through the service's parse task");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "linkButton"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("linkInput"); }, kWaitMs)) << "no link dialog";
        // The field may come up already filled, so it is emptied before the link is typed. The
        // comparison after the typing stops the walk if something else is left in it.
        ASSERT_NO_FATAL_FAILURE(road.act({{"op", "key"},
                                          {"object", "linkInput"},
                                          {"key", int(Qt::Key_A)},
                                          {"modifiers", int(Qt::ControlModifier)}}));
        ASSERT_TRUE(road.act({{"op", "key"}, {"object", "linkInput"}, {"key", int(Qt::Key_Backspace)}}));
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "linkInput"}, {"text", link}}));
        ASSERT_EQ(road.text("linkInput"), link);
        // The dialog closes once the service took the task; a press inside the debounce of an
        // earlier one is dropped, so it is pressed again until it closes.
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!road.visible("linkInput")) {
                    return true;
                }
                // While the dialog is busy with a task it is left alone, so one link is not handed
                // in twice.
                if (road.visible("linkConfirm") && !road.visible("linkBusy")) {
                    road.act({{"op", "click"}, {"object", "linkConfirm"}});
                }
                return false;
            },
            kWaitMs))
            << "the link dialog stays open; toast " << road.text("topToastText").toStdString();
        // The parse's text, the link an operation of its own.
        ASSERT_TRUE(waitUntil(
            [&] { return contentText(data.note(QStringLiteral("链接内容："))).contains(link); }, kWaitMs))
            << "the parsed note did not reach the service: " << data.notes().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.shows(QStringLiteral("链接内容")); }, kWaitMs))
            << road.cards().join('|').toStdString();
        // The count in the left panel has to agree with the list after the new note as well; 全部 is
        // the entry at index 0.
        EXPECT_TRUE(waitUntil(
            [&] {
                return road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger() ==
                       road.cards().size();
            },
            kWaitMs))
            << "全部 reads " << road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger()
            << " for " << road.cards().size() << " notes listed";
        EXPECT_TRUE(road.screen(QStringLiteral("link"), QStringLiteral("composerInput")));
    }
    const QString parsed = QStringLiteral("链接内容：");
    // The card is done once its extraction row has given way to the web video.
    const auto linkCardDone = [&] {
        // The index is looked up on each call since the card can move. The check for 0 or more
        // comes first, so the parts are not asked for with -1. The restart step uses the same test
        // again.
        const int index = road.cardOf(parsed);
        return index >= 0 && road.parts(index).contains(QStringLiteral("pictures"));
    };
    {
        WALK_STEP("a parsed link's page in the web view, the bridge answering it");
        ASSERT_TRUE(waitUntil(linkCardDone, kWaitMs))
            << "the link's card lays out " << road.parts(road.cardOf(parsed)).join('|').toStdString();
        // The service keeps the web video with the note: a pull or another device shows it too.
        QJsonArray attachment;
        ASSERT_TRUE(waitUntil(
            [&] {
                attachment = data.note(parsed).value("attachment").toArray();
                return !attachment.isEmpty();
            },
            kWaitMs))
            << "the link's web video is not kept at the service: "
            << QJsonDocument(data.note(parsed)).toJson(QJsonDocument::Compact).toStdString();
        const QJsonObject video = attachment.first().toObject();
        EXPECT_EQ(video.value("is_iframe").toInt(), 1);
        EXPECT_EQ(video.value("url").toString(), link);
        // This id ties the step together: it has to appear in the address of the opened page, and
        // the page's report is found by it.
        const QString fileId = video.value("id").toString();
        ASSERT_FALSE(fileId.isEmpty());
        ASSERT_TRUE(road.act({{"op", "clickPart"},
                              {"index", road.cardOf(parsed)},
                              {"part", "pictures"},
                              {"x", 40},
                              {"y", 40}}))
            << "no web video on the link's card";
        QJsonObject page;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Three conditions: the view is shown, it has finished loading, and it holds the
                // extraction page. The address check keeps a blank or intermediate page from being
                // taken for the result.
                page = road.ask({{"op", "webPage"}});
                return page.value("shown").toBool() && !page.value("loading").toBool() &&
                       page.value("url").toString().contains(
                           QStringLiteral("/desktop/thirdPartyVideoContainer"));
            },
            kWaitMs))
            << "no extraction page loaded: "
            << QJsonDocument(page).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_FALSE(page.value("failed").toBool()) << page.value("error").toString().toStdString();
        const QUrlQuery query(QUrl(page.value("url").toString()));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("fileId")), fileId);
        // The link travels inside another address with its special characters escaped. Decoding it
        // fully gives back the text that was typed, which is what the comparison needs.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("play_url"), QUrl::FullyDecoded), link);
        // What the bridge answered the page, as the page posted it to the service.
        QJsonObject report;
        ASSERT_TRUE(waitUntil(
            [&] {
                report = data.pageReportOf(fileId);
                return !report.isEmpty();
            },
            kWaitMs))
            << "the page reported no bridge answers to the service: "
            << data.kept("page_reports").toStdString();
        const std::string said = QJsonDocument(report).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(report.value("signed_in").toBool()) << "getUserInfo gave no sign-in: " << said;
        // Goes through QVariant so that an id sent as a number is accepted as well as one sent as
        // text; QJsonValue's own toString gives an empty text for a number.
        EXPECT_FALSE(report.value("user_id").toVariant().toString().isEmpty()) << said;
        EXPECT_TRUE(data.deviceIds().contains(report.value("device_id").toString()))
            << "getDeviceAndPackage gave a device the service does not know: " << said;
        EXPECT_EQ(report.value("app_env").toString(), QStringLiteral("test")) << said;
        EXPECT_FALSE(report.value("theme").toString().isEmpty()) << "getTheme gave no theme: " << said;
        EXPECT_EQ(report.value("play_url").toString(), link) << said;
        EXPECT_TRUE(road.screen(QStringLiteral("link-page"), QStringLiteral("webViewView")));
        // The page's "返回" bar asks the application, over the bridge, to go back.
        ASSERT_TRUE(road.act({{"op", "webClick"}, {"x", 200}, {"y", 30}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !road.ask({{"op", "webPage"}}).value("shown").toBool();
            },
            kWaitMs))
            << "the page stays after its 返回";
        ASSERT_TRUE(waitUntil([&] { return road.visible("composerInput"); }, kWaitMs)) << "no notes page";
    }
    {
        WALK_STEP("the assistant: a question answered over the user's notes, streamed");
        // The same button opens the panel here and closes it at the end of the step, so the later
        // steps find the window as before.
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "aiExpandRightBtn"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("questionField"); }, kWaitMs))
            << "no assistant panel";
        ASSERT_TRUE(road.act(
            {{"op", "type"}, {"object", "questionField"}, {"text", QStringLiteral("我的复盘笔记说了什么")}}));
        ASSERT_TRUE(road.act({{"op", "key"}, {"object", "questionField"}, {"key", int(Qt::Key_Return)}}));
        QJsonObject answer;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The text grows while it streams in. Requiring `settled` as well makes the checks
                // below look at the finished answer, and the edited note's words in it show that
                // the answer drew on the user's notes.
                answer = road.ask({{"op", "assistantAnswer"}});
                return answer.value("settled").toBool() &&
                       answer.value("value").toString().contains(text + more);
            },
            kWaitMs))
            << "the answer reads \"" << answer.value("value").toString().toStdString() << '"';
        EXPECT_TRUE(answer.value("value").toString().contains(QStringLiteral("条笔记")));
        EXPECT_TRUE(road.screen(QStringLiteral("assistant"), QStringLiteral("questionField")));
        EXPECT_TRUE(waitUntil([&] { return data.kept("dialogues").contains(text + more); }, kWaitMs))
            << "the answer is not kept with its dialogue at the service";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "aiExpandRightBtn"}}));
        EXPECT_TRUE(waitUntil([&] { return !road.visible("questionField"); }, kWaitMs))
            << "the panel stays open";
    }
    {
        WALK_STEP("AI writing: a form submitted, its text generated and saved as a note");
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/aiWriting"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("template-card:notice"); }, kWaitMs))
            << "no template card on the AI writing page";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "template-card:notice"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("option:level:normal"); }, kWaitMs)) << "no form";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "option:level:normal"}}));
        // The topic is the thread of this step: the generated note is recognised at the service by
        // it, and the walk presses no save button in between.
        ASSERT_TRUE(road.act(
            {{"op", "writingField"}, {"name", "topic"}, {"text", QStringLiteral("走查季度复盘会议")}}));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "primary-action-立即生成"}}));
        ASSERT_TRUE(waitUntil([&] { return road.visible("character-count"); }, kWaitMs))
            << "no text generated; toast " << road.text("topToastText").toStdString();
        ASSERT_TRUE(waitUntil([&] { return data.keeps(QStringLiteral("走查季度复盘会议")); }, kWaitMs))
            << "the generated note is not at the service";
        EXPECT_TRUE(road.screen(QStringLiteral("ai-writing"), QStringLiteral("character-count")));
    }
    {
        WALK_STEP("AI writing: 下载文档 writes a Word file into the chosen folder");
        // A folder apart from `exports`, where the detail's Word file already lies. In a shared
        // folder that older file would satisfy the search below.
        const QString documents = dir.filePath(QStringLiteral("documents"));
        ASSERT_TRUE(QDir().mkpath(documents));
        // The button can be visible before it accepts a press, so its enabled state is waited for
        // and not just its presence.
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.ask({{"op", "enabled"}, {"object", "downloadDocument"}}).value("value").toBool();
            },
            kWaitMs))
            << "no 下载文档 to press";
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", "downloadDocument"}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return road.act({{"op", "fileDialog"}, {"path", documents}});
            },
            kWaitMs))
            << "no folder dialog";
        QByteArray docx;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList found = QDir(documents).entryList({QStringLiteral("*.docx")}, QDir::Files);
                if (found.isEmpty()) {
                    return false;
                }
                QFile f(QDir(documents).filePath(found.first()));
                docx = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                // Entry names stand uncompressed in a ZIP archive, so the main part of a Word
                // document can be found by a plain search in the bytes. This tells it from some
                // other archive that also starts with PK.
                return docx.startsWith("PK") && docx.contains("word/document.xml");
            },
            kWaitMs))
            << "no Word file in " << documents.toStdString() << ": "
            << QDir(documents).entryList().join('|').toStdString() << ", toast "
            << road.text("topToastText").toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("ai-writing-download"), QStringLiteral("character-count")));
        ASSERT_TRUE(road.goHome());
    }
    const QString hotWord = QStringLiteral("走查热词");
    {
        WALK_STEP("settings: a hot word added reaches the service");
        ASSERT_TRUE(road.openSetting(QStringLiteral("语音词库"))) << "no 语音词库 in the settings";
        ASSERT_TRUE(waitUntil([&] { return road.visible("hotWordField"); }, kWaitMs)) << "no hot word page";
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "hotWordField"}, {"text", hotWord}}));
        ASSERT_TRUE(road.act({{"op", "key"}, {"object", "hotWordField"}, {"key", int(Qt::Key_Return)}}));
        ASSERT_TRUE(waitUntil([&] { return data.kept("hot_words").contains(hotWord); }, kWaitMs))
            << "the hot word did not reach the service; toast " << road.text("topToastText").toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.labels("hotWordChips").contains(hotWord); }, kWaitMs))
            << road.labels("hotWordChips").join('|').toStdString();
        // The card takes its full width in a wide window, so a short word's chip keeps one line.
        EXPECT_EQ(road.ask({{"op", "width"}, {"object", "hotWordCard"}}).value("value").toInt(), 640);
        EXPECT_LT(road.ask({{"op", "height"}, {"object", "hotWordChip"}}).value("value").toInt(), 30)
            << "the chip of " << hotWord.toStdString() << " wraps";
        EXPECT_TRUE(road.screen(QStringLiteral("hot-word"), QStringLiteral("hotWordField")));
        ASSERT_TRUE(road.goHome());
    }
    const QString feedback = QStringLiteral("走查的反馈：导出很顺利");
    {
        WALK_STEP("settings: feedback sent reaches the service");
        ASSERT_TRUE(road.openSetting(QStringLiteral("反馈意见"))) << "no 反馈意见 in the settings";
        ASSERT_TRUE(waitUntil([&] { return road.visible("tellUsField"); }, kWaitMs)) << "no feedback page";
        ASSERT_TRUE(road.act({{"op", "type"}, {"object", "tellUsField"}, {"text", feedback}}));
        ASSERT_EQ(road.text("tellUsField"), feedback);
        // Taken before sending, because the page closes once the feedback has gone out.
        EXPECT_TRUE(road.screen(QStringLiteral("feedback"), QStringLiteral("tellUsPage")));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "tellUsSubmit"}}));
        ASSERT_TRUE(waitUntil([&] { return data.kept("feedback").contains(feedback); }, kWaitMs))
            << "the feedback did not reach the service; toast " << road.text("topToastText").toStdString();
        EXPECT_TRUE(waitUntil([&] { return !road.visible("tellUsPage"); }, kWaitMs))
            << "the feedback page stays after its sending";
    }
    {
        WALK_STEP("settings: the update log shows the service's entries");
        // Calls openSettingsRow directly and not openSetting: the feedback step ended inside the
        // settings, so there is no need to go through the rail again.
        ASSERT_TRUE(waitUntil([&] { return road.openSettingsRow(QStringLiteral("更新日志")); }, kWaitMs))
            << "no 更新日志 in the settings";
        ASSERT_TRUE(waitUntil(
            [&] {
                // Two versions with an entry each must show at the same time. Joining the labels
                // lets the search find the texts whether they stand alone or within a longer
                // label.
                const QString shown = road.labels("updateLogPage").join('|');
                return shown.contains(QStringLiteral("Vorlen 3.1.0")) &&
                       shown.contains(QStringLiteral("新增安全箱")) &&
                       shown.contains(QStringLiteral("Vorlen 3.0.0")) &&
                       shown.contains(QStringLiteral("支持语音实时转写"));
            },
            kWaitMs))
            << "the update log shows " << road.labels("updateLogPage").join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("update-log"), QStringLiteral("updateLogPage")));
        ASSERT_TRUE(road.goHome());
    }
    // A picture of one colour, so the rail's circle shows whether it is this one.
    const QColor avatarColour(224, 96, 32);
    const auto railShowsAvatar = [&] {
        const QColor shown(
            road.ask({{"op", "centrePixel"}, {"object", "railAvatarHeader"}}).value("value").toString());
        // Each channel may be off by less than 12, so red 224 accepts 213 to 235. This leaves room
        // for the small changes that scaling or storing a picture can bring, and is still narrow
        // enough to tell the colour from others.
        return std::abs(shown.red() - avatarColour.red()) < 12 &&
               std::abs(shown.green() - avatarColour.green()) < 12 &&
               std::abs(shown.blue() - avatarColour.blue()) < 12;
    };
    QString avatarKey;
    {
        WALK_STEP("settings: an avatar uploaded to the service's storage and shown in the rail");
        const QString picture = dir.filePath(QStringLiteral("walk-avatar.png"));
        QImage image(240, 240, QImage::Format_RGB32);
        image.fill(avatarColour);
        ASSERT_TRUE(image.save(picture));
        // Shows that the colour is not in the rail beforehand. Otherwise the check after the
        // upload would prove nothing.
        EXPECT_FALSE(railShowsAvatar()) << "the rail shows the colour before the upload";
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railIcon_设置"}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                // The settings can open on the sub-page last used. The poll goes back from there
                // until the avatar on the first page is visible.
                if (road.visible("userAvatarWidget")) {
                    return true;
                }
                if (road.visible("titleBack")) {
                    road.act({{"op", "click"}, {"object", "titleBack"}});
                }
                return false;
            },
            kWaitMs))
            << "no avatar on the settings page";
        ASSERT_TRUE(road.act({{"op", "clickLater"}, {"object", "userAvatarWidget"}}));
        QJsonObject chosen;
        ASSERT_TRUE(waitUntil(
            [&] {
                chosen = road.ask({{"op", "fileDialog"}, {"path", picture}});
                return chosen.value("ok").toBool();
            },
            kWaitMs))
            << "no file dialog for the avatar";
        ASSERT_TRUE(waitUntil(
            [&] {
                const QString profiles = data.kept("profiles");
                for (const QString& key : data.objectKeys()) {
                    // The profile must name the object by the last part of its key. That separates
                    // the avatar from the picture note's object, which may be a .png in the same
                    // storage.
                    if (key.endsWith(QStringLiteral(".png")) && profiles.contains(key.section('/', -1))) {
                        avatarKey = key;
                        return true;
                    }
                }
                return false;
            },
            kWaitMs))
            << "the avatar is not in the service's storage or the profile: profiles "
            << data.kept("profiles").toStdString() << ", toast " << road.text("topToastText").toStdString();
        std::cout << "[walk] avatar object: " << avatarKey.toStdString() << std::endl;
        EXPECT_TRUE(waitUntil(railShowsAvatar, kWaitMs))
            << "the rail shows "
            << road.ask({{"op", "centrePixel"}, {"object", "railAvatarHeader"}})
                   .value("value")
                   .toString()
                   .toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("avatar"), QStringLiteral("userAvatarWidget")));
        ASSERT_TRUE(road.goHome());
    }
    {
        WALK_STEP("a second device shows the note and its edit");
        // Shares the first road's root and port, and so its service and data file, but has its own
        // prefix. As a local of this block it is stopped by its destructor if an ASSERT leaves the
        // step early.
        Road second(dir.path(), road.port(), QStringLiteral("second"));
        second.start();
        ASSERT_NO_FATAL_FAILURE(signInPage(second));
        ASSERT_NO_FATAL_FAILURE(typeCode(second, kSmsCode));
        ASSERT_TRUE(second.act({{"op", "click"}, {"object", "submitButton"}}));
        ASSERT_TRUE(waitUntil([&] { return second.visible("composerInput"); }, kWaitMs)) << "the notes page";
        EXPECT_TRUE(waitUntil([&] { return second.shows(text + more); }, kWaitMs))
            << second.cards().join('|').toStdString();
        EXPECT_TRUE(second.screen(QStringLiteral("notes"), QStringLiteral("composerInput")));
        // The same phone signed in twice gives two tokens. The first device's sign-in stays; the
        // restart step depends on it.
        EXPECT_EQ(data.signIns(), 2);
        // Ends the second program alone. The service belongs to the first road and goes on running
        // until that is stopped in the next step.
        EXPECT_TRUE(second.stop()) << "the second program had to be killed";
    }
    {
        WALK_STEP("every process stopped and the data file read from outside");
        // From here to the restart no process of the walk is running, so what is read below is
        // what was really written to disk and not something a service still holds in memory.
        EXPECT_TRUE(road.stop()) << "the program or the service had to be killed";
        ASSERT_FALSE(road.running());
        EXPECT_TRUE(data.keeps(text + more)) << data.notes().join('|').toStdString();
        EXPECT_EQ(data.note(text).value("is_top").toInt(), 1);
        EXPECT_TRUE(data.tagsOf(QStringLiteral("带标签的笔记")).contains(tag));
        EXPECT_FALSE(data.folderOf(folder).isEmpty());
        for (const QString& key : pictureKeys) {
            EXPECT_TRUE(data.objectKeys().contains(key)) << key.toStdString();
            EXPECT_TRUE(data.noteNames(key.section('/', -1))) << key.toStdString();
        }
        // The eight are the edited note, the tagged one, the picture, the recording, the two
        // memos, the link and the AI writing. The template's record and the box note are not
        // counted. A step that adds a note changes this number here and in the restart step.
        EXPECT_EQ(data.topNotes(), 8) << data.notes().join('|').toStdString();
        EXPECT_FALSE(data.note(parsed).value("attachment").toArray().isEmpty())
            << "the link's web video is gone at the service: "
            << QJsonDocument(data.note(parsed)).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(data.transcriptOf(voiceId).contains(QStringLiteral("这是听到的第")));
        // One note is left in the box: the one written there. The memo that was moved in came out
        // again, so 2 here would mean that its way out was not kept.
        ASSERT_EQ(data.vaultNotes().size(), 1);
        EXPECT_FALSE(data.vaultNotes().first().value("secret_content").toString().isEmpty());
        EXPECT_FALSE(data.noteNames(boxed)) << "the box note is kept in clear";
        EXPECT_FALSE(data.templateRecordOf(data.note(text).value("unique_id").toString()).isEmpty());
        EXPECT_TRUE(data.kept("feedback").contains(feedback));
        EXPECT_TRUE(data.objectKeys().contains(avatarKey)) << avatarKey.toStdString();
        EXPECT_TRUE(data.kept("profiles").contains(avatarKey.section('/', -1)));
        EXPECT_EQ(data.signIns(), 2);
    }
    {
        WALK_STEP(
            "everything started again: still signed in, every note, edit, folder, tag, pin and picture "
            "there");
        // The same object starts again with the same home, port and data file, so program and
        // service find what they stored. Just the log is new.
        road.start();
        // The composer has to appear with no sign-in in between, which shows that the session
        // itself was kept in the walk's home folder.
        ASSERT_TRUE(waitUntil([&] { return road.visible("composerInput"); }, kWaitMs))
            << "the notes page did not come back (signed out by the restart?)";
        EXPECT_FALSE(road.visible("phoneField"));
        EXPECT_TRUE(waitUntil([&] { return road.shows(text + more); }, kWaitMs))
            << road.cards().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.folderShown(data, folder); }, kWaitMs))
            << "the folder is gone from the folder section";
        EXPECT_TRUE(road.shows(QStringLiteral("带标签的笔记"))) << road.cards().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] { return road.tags().contains(tag); }, kWaitMs))
            << "the note's tag is gone from the tag section: " << road.tags().join('|').toStdString();
        // The same eight notes as at the service before the restart, counted this time in the
        // window.
        EXPECT_TRUE(waitUntil([&] { return road.cards().size() == 8; }, kWaitMs))
            << "the picture or the voice note is missing: " << road.cards().join('|').toStdString();
        // The left panel counts what the list shows (a note the first pull brings in after the
        // debounce of its writes).
        EXPECT_TRUE(waitUntil(
            [&] {
                return road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger() == 8;
            },
            kWaitMs))
            << "全部 reads " << road.ask({{"op", "menuCount"}, {"index", 0}}).value("value").toInteger()
            << " for 8 notes listed";
        EXPECT_TRUE(waitUntil(linkCardDone, kWaitMs))
            << "the link's card lost its web video: it lays out "
            << road.parts(road.cardOf(parsed)).join('|').toStdString();
        // The pinned note leads the list, above the newer tagged one.
        EXPECT_TRUE(road.cards().value(0).contains(text + more)) << road.cards().join('|').toStdString();
        EXPECT_TRUE(road.ask({{"op", "pinned"}, {"index", 0}}).value("value").toBool()) << "the pin is gone";
        EXPECT_TRUE(waitUntil(railShowsAvatar, kWaitMs))
            << "the rail's avatar is gone: it shows "
            << road.ask({{"op", "centrePixel"}, {"object", "railAvatarHeader"}})
                   .value("value")
                   .toString()
                   .toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("restarted"), QStringLiteral("composerInput")));
        // The settings' hot word, listed again from the service.
        ASSERT_TRUE(road.openSetting(QStringLiteral("语音词库")));
        EXPECT_TRUE(waitUntil([&] { return road.labels("hotWordChips").contains(hotWord); }, kWaitMs))
            << "the hot word is gone: " << road.labels("hotWordChips").join('|').toStdString();
        EXPECT_TRUE(data.kept("hot_words").contains(hotWord));
        // The box note, still sealed at the service, opens with the password.
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/discovery"}}));
        // The box must ask for the password again after the restart, and with this heading: 请设置密码
        // would mean that the password set earlier was lost.
        ASSERT_TRUE(waitUntil(
            [&] { return road.text("safetyBoxPwdHeading") == QStringLiteral("请输入密码"); }, kWaitMs))
            << road.text("safetyBoxPwdHeading").toStdString();
        ASSERT_TRUE(road.act({{"op", "boxPin"}, {"text", pin}}));
        EXPECT_TRUE(
            waitUntil([&] { return road.visible("safetyBoxComposer") && road.shows(boxed); }, kWaitMs))
            << "the box note is gone: " << road.cards().join('|').toStdString();
        EXPECT_TRUE(road.screen(QStringLiteral("box-restarted"), QStringLiteral("safetyBoxComposer")));
        ASSERT_TRUE(road.act({{"op", "click"}, {"object", "railEntry_/home"}}));
        // Read once more after the restarted program has pulled and shown its notes, to see that
        // this has not overwritten the edit or the pin at the service.
        EXPECT_TRUE(data.keeps(text + more));
        EXPECT_EQ(data.note(text).value("is_top").toInt(), 1) << "the pin is gone at the service";
        EXPECT_TRUE(road.stop()) << "the program or the service had to be killed";
    }
}

}  // namespace
