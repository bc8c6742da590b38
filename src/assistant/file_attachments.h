#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/config/ai_assistant_file_limit_config.h"
#include "foundation/environment.h"
#include "foundation/result.h"

namespace vorlen::assistant {

/// Why a picked file was refused, checked in this order.
enum class AiAssistantFileValidationFailure { unsupportedType, fileSize, pageCount, duration };

struct AiAssistantFileValidationResult final {
    bool isValid = true;
    std::optional<AiAssistantFileValidationFailure> failure;
    std::optional<qint64> limit;  // bytes, pages or milliseconds of the exceeded limit

    [[nodiscard]] static AiAssistantFileValidationResult valid() { return {}; }
    [[nodiscard]] static AiAssistantFileValidationResult failed(AiAssistantFileValidationFailure f,
                                                                std::optional<qint64> limit = std::nullopt) {
        return {false, f, limit};
    }
};

/// Reads the page count of a PDF or DOCX file and the play time of a media file, off the UI
/// thread; whatever cannot be read (or takes too long) is unknown.
class AiAssistantFileMetadataReader {
public:
    virtual ~AiAssistantFileMetadataReader() = default;
    virtual QCoro::Task<std::optional<qint64>> readPageCount(QString path);
    virtual QCoro::Task<std::optional<qint64>> readDurationMs(QString path);

    /// The longest a play time is read for; past it the time is unknown.
    static constexpr int kMediaProbeTimeoutMs = 10000;
    /// The most of "docProps/app.xml" that is read.
    static constexpr qint64 kMaxAppXmlBytes = 1024 * 1024;
    /// The DOCX's "Pages" property; none when missing, not positive or unreadable.
    [[nodiscard]] static std::optional<qint64> readDocxPageCount(const QString& path);
    /// Where the PDF module is loaded from; by default "libvorlen_pdf_pages.so" beside the program.
    static void setPdfModulePath(const QString& path);
};

/// Checks a picked file against the limits of its extension: type, size, pages, play time.
/// `name` selects the limit, `path` is read, `length` is the size in bytes. Never fails.
QCoro::Task<AiAssistantFileValidationResult> validateAiAssistantFile(AiAssistantFileLimitConfig config,
                                                                     QString name, QString path,
                                                                     qint64 length,
                                                                     AiAssistantFileMetadataReader* reader);

/// The MD5 of the file's bytes as 32 lower-case hex digits, streamed on the thread pool; none
/// when the file cannot be read.
QCoro::Task<std::optional<QString>> calculateAiAssistantFileMd5(QString path);
/// The same on the calling thread.
[[nodiscard]] std::optional<QString> fileMd5(const QString& path);

/// The object-storage key of an attachment.
class AiAssistantOssPath final {
public:
    AiAssistantOssPath() = delete;
    static inline const QString kMissingId = QStringLiteral("AI助手附件OSS路径缺少用户、会话或附件标识");
    /// "<env>/ai-chat/<sha256(user)>/<dialogue>/<files|images>/<file id><extension>"; fails with
    /// kMissingId when the user, dialogue or file id is empty.
    [[nodiscard]] static Result<QString, QString> build(const QString& fileId, const QString& dialogueId,
                                                        AppEnvironment environment, const QString& extension,
                                                        bool isFile, const QString& userId);
};

/// The two results an attachment waits for before it is ready.
struct AiAssistantAttachmentPreparation final {
    std::optional<QString> fileMd5;
    std::optional<QString> objectKey;
    [[nodiscard]] bool isCompleted() const {
        return fileMd5 && !fileMd5->isEmpty() && objectKey && !objectKey->isEmpty();
    }
};

/// "20MB", "1GB", "3KB", "5字节"; "配置限制" for none.
[[nodiscard]] QString formatFileSizeLimit(std::optional<qint64> bytes);
/// "30分钟", "45秒", "1500毫秒"; "配置限制" for none.
[[nodiscard]] QString formatDurationLimit(std::optional<qint64> ms);
/// The toast of a failed check.
[[nodiscard]] QString validationFailureText(const AiAssistantFileValidationResult& result);

}  // namespace vorlen::assistant
