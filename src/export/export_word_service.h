#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/content_bean.h"

class QNetworkAccessManager;

namespace vorlen {
class DioManager;
}

namespace vorlen::exporting {

/// The request body of the server's Word export.
struct ExportWordParam {
    QJsonArray ops;
    QJsonArray attachments;
    std::optional<QString> title;
    std::optional<int> documentType;

    /// "ops", "uploadUrl" (null), "attachments", "title" (null when left out) and
    /// "documentType" only when given.
    [[nodiscard]] QJsonObject toJson() const;
};

struct ExportWordDeps {
    /// The API client the request goes through (its base is the API host).
    DioManager* client = nullptr;
    /// A signed storage address of an object key, or nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> sign;
    QNetworkAccessManager* network = nullptr;
    std::function<QDateTime()> now;
};

/// A note to Word through the server: the note's operations, its pictures and its title go to
/// "v1/block/export", the document at the answered address is downloaded into the picked folder.
/// One Word export runs at a time in the process; another one asked for meanwhile is refused.
class ExportWordService final : public QObject {
    Q_OBJECT

public:
    static inline const QString kBusy = QStringLiteral("有word正在后台导出");
    static inline const QString kRequestFailed = QStringLiteral("请求失败");
    static inline const QString kFailed = QStringLiteral("导出失败，请稍后重试");
    static inline const QString kSaved = QStringLiteral("导出成功，文件已保存");

    explicit ExportWordService(ExportWordDeps deps, QObject* parent = nullptr);
    ~ExportWordService() override;

    QCoro::Task<> exportWord(ContentBean note, std::optional<int> documentType = std::nullopt,
                             bool omitTitle = false);
    /// An official document: document type 1, no title.
    QCoro::Task<> exportGovernmentDocument(ContentBean note);

    /// The document's bytes, or nothing (after its message).
    QCoro::Task<std::optional<QByteArray>> generateAndShareWord(ContentBean note,
                                                                std::optional<int> documentType,
                                                                std::optional<QString> title);
    /// The operations sent for the note: stored forms, or the official normal form for type 1.
    [[nodiscard]] static QJsonArray buildWordExportOperations(const ContentList& items,
                                                              std::optional<int> documentType);
    /// Whether a Word export runs in this process now.
    [[nodiscard]] static bool running() { return !s_running.isEmpty(); }

Q_SIGNALS:
    /// After every export that got a folder: the file written, or empty when none was.
    void exportFinished(const QString& path);

private:
    /// The document's address from the server, or nothing ("请求失败" shown for a refusal).
    QCoro::Task<std::optional<QString>> getDownLoadWordUrl(ExportWordParam param);
    /// Picture items whose stored path is replaced by a downloadable address; transcript markers
    /// that cannot be signed are left out.
    QCoro::Task<ContentList> prepareWordImageContentItems(ContentList items);
    QCoro::Task<std::optional<QString>> resolveWordImageExportUrl(QString path);

    ExportWordDeps _deps;
    static QSet<QString> s_running;
};

}  // namespace vorlen::exporting
