/*
 * Reads the clipboard asynchronously through a Nabrix and answers with a reading or nothing. A
 * reply that reports an error and a thrown std::exception are treated alike: the cause is logged,
 * then the same Nabrix is asked synchronously for plain text. A reply that did not fail is handed
 * on as it comes, with no second read.
 */
#include "editor/clipboard_monitor.h"

#include "editor/nabrix.h"

#include <QLoggingCategory>

#include <exception>

namespace vorlen::editor {

namespace {
Q_LOGGING_CATEGORY(lcClipboard, "vorlen.clipboard")
}

ClipboardMonitor::ClipboardMonitor(std::shared_ptr<const Nabrix> nabrix, LogSink log)
    : _nabrix(std::move(nabrix)), _log(std::move(log)) {}

ClipboardMonitor& ClipboardMonitor::instance() {
    static ClipboardMonitor monitor;
    return monitor;
}

void ClipboardMonitor::defaultLog(ClipboardLogLevel level, const QString& line) {
    if (level == ClipboardLogLevel::Error) {
        qCCritical(lcClipboard).noquote() << line;
    } else {
        qCInfo(lcClipboard).noquote() << line;
    }
}

QCoro::Task<std::optional<ClipboardData>> ClipboardMonitor::getCurrentClipboardData() const {
    // The monitor may be gone when the reading comes back: only copies are used after the await.
    const auto nabrix = _nabrix ? _nabrix : Nabrix::application();
    const LogSink log = _log;
    QString error;
    try {
        auto result = co_await nabrix->read();
        if (!result.failed())
            co_return std::move(result.data);
        error = *result.error;
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (log)
        log(ClipboardLogLevel::Error, QStringLiteral("获取当前剪切板数据失败: ") + error);
    // The local `nabrix` still shares ownership here, so the reference stays valid even when the
    // monitor has gone.
    co_return fallback(*nabrix, log);
}

std::optional<ClipboardData> ClipboardMonitor::fallback(const Nabrix& nabrix, const LogSink& log) {
    const auto text = nabrix.readText();
    if (!text) {
        if (log)
            log(ClipboardLogLevel::Error, QStringLiteral("降级获取纯文本数据也失败: 无法读取系统剪切板"));
        return std::nullopt;
    }
    // Empty text counts as no reading, but is not logged as a failure.
    if (text->isEmpty())
        return std::nullopt;
    // Only the size goes into the log, never the text.
    if (log)
        log(ClipboardLogLevel::Info, QStringLiteral("降级获取纯文本数据成功, 长度: %1").arg(text->size()));
    return ClipboardData::fromPlainText(*text);
}

}  // namespace vorlen::editor
