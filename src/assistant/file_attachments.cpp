/*
 * Checks a file against the configured limits before it is attached, and supplies its MD5, its
 * storage path and the text shown for a refusal. validateAiAssistantFile runs the checks in order
 * of cost, from type and size to page count and duration, and stops at the first failure. Page
 * counts and durations come from a metadata reader, whose slow work runs on the thread pool while
 * the coroutine waits. A count or duration that cannot be read is treated as unknown and does not
 * refuse the file. The PDF page function is loaded once and shared by all later calls.
 */
#include "assistant/file_attachments.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <zip.h>

#include <memory>

#include "foundation/local_log.h"
#include "notes/composer/ffmpeg_frame_extractor.h"

namespace vorlen::assistant {

namespace {

// Lower-cased so that "Report.PDF" matches "pdf". A name without a dot, or ending in one, gives an
// empty string, which no branch of readPageCount accepts.
QString extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == path.size() - 1) {
        return {};
    }
    return path.mid(dot + 1).toLower();
}

using PdfPageCount = int (*)(const char*);

// Holds the override for the module's location; while it is empty, pdfPageCounter looks in the
// application's directory.
QString& pdfModulePath() {
    static QString path;
    return path;
}

// The module is loaded on the UI thread the first time a page count is asked, and stays; a
// failed load is tried again by the next call.
PdfPageCount pdfPageCounter() {
    static PdfPageCount counter = nullptr;
    if (counter) {
        return counter;
    }
    const QString path = pdfModulePath().isEmpty() ? QCoreApplication::applicationDirPath() +
                                                         QStringLiteral("/libvorlen_pdf_pages.so")
                                                   : pdfModulePath();
    // Stays allocated after a successful load, because the cached function pointer needs the
    // module to remain loaded. After a failure it is deleted and counter stays null, which is what
    // lets the next call try again.
    auto* library = new QLibrary(path);
    counter = reinterpret_cast<PdfPageCount>(library->resolve("vorlen_pdf_page_count"));
    if (!counter) {
        LogUtils::e(QStringLiteral("PDF page module not loaded: ") + library->errorString());
        delete library;
    }
    return counter;
}

// Runs on a pool thread. The encoded path is a temporary that lives until the call returns, so the
// module gets a valid pointer for that time only. Zero or a negative result means unknown.
std::optional<qint64> countPdfPages(PdfPageCount counter, const QString& path) {
    const int pages = counter(QFile::encodeName(path).constData());
    return pages > 0 ? std::optional<qint64>(pages) : std::nullopt;
}

}  // namespace

// Has to be called before the first successful load: once the function is cached, pdfPageCounter
// no longer looks at the path.
void AiAssistantFileMetadataReader::setPdfModulePath(const QString& path) {
    pdfModulePath() = path;
}

// Takes the count the document states about itself in docProps/app.xml; no layout is done. Each
// failure on the way, from a file that is not a zip archive to a missing element, gives none.
std::optional<qint64> AiAssistantFileMetadataReader::readDocxPageCount(const QString& path) {
    int error = 0;
    // Opened read-only and released with zip_discard, which drops the archive without writing. The
    // entry is declared later and so is destroyed first, closing before the archive it came from.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive) {
        return std::nullopt;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive.get(), "docProps/app.xml", 0, &st) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen(archive.get(), "docProps/app.xml", 0),
                                                             &zip_fclose);
    if (!entry) {
        return std::nullopt;
    }
    // Read at most the bound, whatever the entry claims to hold.
    QByteArray bytes(kMaxAppXmlBytes, Qt::Uninitialized);
    qint64 total = 0;
    // One zip_fread may return less than asked, so reading goes on until the entry ends or the
    // buffer is full. The buffer starts uninitialised, which is why it is cut to total before use.
    // A Pages element beyond the bound is not found, and the count is then unknown.
    while (total < kMaxAppXmlBytes) {
        const zip_int64_t n =
            zip_fread(entry.get(), bytes.data() + total, zip_uint64_t(kMaxAppXmlBytes - total));
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        total += n;
    }
    bytes.truncate(total);
    // Accepts a namespace prefix, attributes and spaces around the digits, so both
    // "<Pages>12</Pages>" and "<ap:Pages> 12 </ap:Pages>" give 12.
    static const QRegularExpression pages(
        QStringLiteral(R"(<(?:\w+:)?Pages(?:\s[^>]*)?>\s*(\d+)\s*</(?:\w+:)?Pages\s*>)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pages.match(QString::fromUtf8(bytes));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    // Digits too large for 64 bits clear ok, and a stated count of 0 is taken as unknown.
    if (!ok || count <= 0) {
        return std::nullopt;
    }
    return count;
}

// The path is taken by value, as the coroutine may outlive the caller's string. The kind is chosen
// by the extension of the path, and kinds other than docx and pdf give none.
QCoro::Task<std::optional<qint64>> AiAssistantFileMetadataReader::readPageCount(QString path) {
    const QString ext = extensionOf(path);
    if (ext == QLatin1String("docx")) {
        QFuture<std::optional<qint64>> future =
            QtConcurrent::run(&AiAssistantFileMetadataReader::readDocxPageCount, path);
        co_return co_await future;
    }
    if (ext == QLatin1String("pdf")) {
        // Fetched before the work moves to the pool, so the static pointer and the module path are
        // touched on the calling thread only.
        const PdfPageCount counter = pdfPageCounter();
        if (!counter) {
            co_return std::nullopt;  // unknown: the file passes
        }
        QFuture<std::optional<qint64>> future = QtConcurrent::run(&countPdfPages, counter, path);
        co_return co_await future;
    }
    co_return std::nullopt;
}

// The probe gets a time limit, so a file that is slow to open cannot hold up the check without
// end.
QCoro::Task<std::optional<qint64>> AiAssistantFileMetadataReader::readDurationMs(QString path) {
    QFuture<std::optional<qint64>> future = QtConcurrent::run(
        [path] { return notes::FfmpegFrameExtractor::probeDurationMs(path, kMediaProbeTimeoutMs); });
    co_return co_await future;
}

// The type limit is looked up by name, while the reader opens path. A reader passed in must stay
// alive until the task ends, because it is used after suspension points. Values equal to a limit
// pass: with a page limit of 100, 100 pages are accepted and 101 are refused.
QCoro::Task<AiAssistantFileValidationResult> validateAiAssistantFile(AiAssistantFileLimitConfig config,
                                                                     QString name, QString path,
                                                                     qint64 length,
                                                                     AiAssistantFileMetadataReader* reader) {
    using F = AiAssistantFileValidationFailure;
    const std::optional<AiAssistantFileTypeLimit> limit = config.limitForPath(name);
    if (!limit) {
        co_return AiAssistantFileValidationResult::failed(F::unsupportedType);
    }
    if (limit->fileSizeLimit && length > *limit->fileSizeLimit) {
        co_return AiAssistantFileValidationResult::failed(F::fileSize, limit->fileSizeLimit);
    }
    // Lives in the coroutine's frame, so it survives the suspensions below when no reader was
    // given.
    AiAssistantFileMetadataReader fallback;
    AiAssistantFileMetadataReader* r = reader ? reader : &fallback;
    if (limit->pageLimit) {
        const std::optional<qint64> pages = co_await r->readPageCount(path);
        if (pages && *pages > *limit->pageLimit) {
            co_return AiAssistantFileValidationResult::failed(F::pageCount, limit->pageLimit);
        }
    }
    if (limit->fileDurationLimit) {
        const std::optional<qint64> ms = co_await r->readDurationMs(path);
        if (ms && *ms > *limit->fileDurationLimit) {
            co_return AiAssistantFileValidationResult::failed(F::duration, limit->fileDurationLimit);
        }
    }
    co_return AiAssistantFileValidationResult::valid();
}

// The hash reads from the open file in pieces, so a large file is not held in memory as a whole. A
// read error gives none, not the hash of a part.
std::optional<QString> fileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<std::optional<QString>> calculateAiAssistantFileMd5(QString path) {
    QFuture<std::optional<QString>> future = QtConcurrent::run(&fileMd5, path);
    co_return co_await future;
}

// The extension is appended as given, so it must bring its own dot. Release with dialogue d1, file
// f1 and ".pdf" gives "pro/ai-chat/", 64 hex digits, then "/d1/files/f1.pdf". The user id appears
// only as its SHA-256, and the same user always gets the same folder.
Result<QString, QString> AiAssistantOssPath::build(const QString& fileId, const QString& dialogueId,
                                                   AppEnvironment environment, const QString& extension,
                                                   bool isFile, const QString& userId) {
    // An empty part would leave a gap in the path and could let different files share one, so it
    // is refused.
    if (userId.isEmpty() || dialogueId.isEmpty() || fileId.isEmpty()) {
        return Result<QString, QString>::failure(kMissingId);
    }
    const QString user =
        QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex());
    // Environments other than pre and release fall under "test".
    QString env = QStringLiteral("test");
    if (environment == AppEnvironment::pre) {
        env = QStringLiteral("pre");
    } else if (environment == AppEnvironment::release) {
        env = QStringLiteral("pro");
    }
    return Result<QString, QString>::success(env + QStringLiteral("/ai-chat/") + user + QLatin1Char('/') +
                                             dialogueId + QLatin1Char('/') +
                                             (isFile ? QStringLiteral("files") : QStringLiteral("images")) +
                                             QLatin1Char('/') + fileId + extension);
}

// Picks the largest unit that divides the limit exactly, so nothing is rounded: 10485760 gives
// "10MB", but 1572864 is no whole number of MB and gives "1536KB".
QString formatFileSizeLimit(std::optional<qint64> bytes) {
    if (!bytes) {
        return QStringLiteral("配置限制");
    }
    const qint64 b = *bytes;
    if (b % 1073741824 == 0) {
        return QString::number(b / 1073741824) + QStringLiteral("GB");
    }
    if (b % 1048576 == 0) {
        return QString::number(b / 1048576) + QStringLiteral("MB");
    }
    if (b % 1024 == 0) {
        return QString::number(b / 1024) + QStringLiteral("KB");
    }
    return QString::number(b) + QStringLiteral("字节");
}

// Same rule as for sizes: 120000 gives 2 minutes, 90000 is not a whole number of minutes and gives
// 90 seconds, and 1500 stays in milliseconds.
QString formatDurationLimit(std::optional<qint64> ms) {
    if (!ms) {
        return QStringLiteral("配置限制");
    }
    if (*ms % 60000 == 0) {
        return QString::number(*ms / 60000) + QStringLiteral("分钟");
    }
    if (*ms % 1000 == 0) {
        return QString::number(*ms / 1000) + QStringLiteral("秒");
    }
    return QString::number(*ms) + QStringLiteral("毫秒");
}

// Gives an empty text for a valid result. The limit in the message is the one
// validateAiAssistantFile put into the result, not the file's own value.
QString validationFailureText(const AiAssistantFileValidationResult& result) {
    if (!result.failure) {
        return {};
    }
    switch (*result.failure) {
        case AiAssistantFileValidationFailure::unsupportedType:
            return QStringLiteral("暂不支持该文件类型");
        case AiAssistantFileValidationFailure::fileSize:
            return QStringLiteral("文件大小不能超过") + formatFileSizeLimit(result.limit);
        case AiAssistantFileValidationFailure::pageCount:
            return QStringLiteral("文档页数不能超过") + QString::number(result.limit.value_or(0)) +
                   QStringLiteral("页");
        case AiAssistantFileValidationFailure::duration:
            return QStringLiteral("文件时长不能超过") + formatDurationLimit(result.limit);
    }
    return {};
}

}  // namespace vorlen::assistant
