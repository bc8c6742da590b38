/*
 * Has the server turn a note into a Word document and saves the download where the user chose.
 * exportWord names the file, asks for the folder, waits for generateAndShareWord and writes the
 * bytes. In between, image paths become signed addresses, the note's operations are posted, and
 * the address in the answer is signed again and fetched. The running set is static, so one
 * generation at a time holds across all instances. Both long coroutines watch the service through
 * a QPointer, since it may be destroyed while they are suspended.
 */
#include "export/export_word_service.h"

#include <QJsonDocument>
#include <QPointer>

#include "editor/delta.h"
#include "editor/government_document_policy.h"
#include "export/export_services_util.h"
#include "export/plain_get.h"
#include "export/progress_dialog_helper.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::exporting {
namespace {

// The scheme is matched in any letter case; other text is treated as a storage path that needs
// signing.
bool isWebAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

// Callers test this set for being empty, not for a certain id, so exporting a different note is
// refused as well while one is in progress.
QSet<QString> ExportWordService::s_running;

// An unset title is sent as an explicit null, whereas an unset documentType leaves its key out
// altogether.
QJsonObject ExportWordParam::toJson() const {
    QJsonObject o{{QStringLiteral("ops"), ops},
                  {QStringLiteral("uploadUrl"), QJsonValue::Null},
                  {QStringLiteral("attachments"), attachments},
                  {QStringLiteral("title"), title ? QJsonValue(*title) : QJsonValue(QJsonValue::Null)}};
    if (documentType) {
        o.insert(QStringLiteral("documentType"), *documentType);
    }
    return o;
}

ExportWordService::ExportWordService(ExportWordDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // exportWord calls the clock without testing it, and calling an empty std::function throws, so
    // a default is put in here.
    if (!_deps.now) {
        _deps.now = [] { return QDateTime::currentDateTime(); };
    }
}

ExportWordService::~ExportWordService() = default;

QJsonArray ExportWordService::buildWordExportOperations(const ContentList& items,
                                                        std::optional<int> documentType) {
    QJsonArray ops;
    // Type 1 is what exportGovernmentDocument passes. Its items go through the editor's Delta
    // form, where paragraph first-line indents are removed before the normalization; an unset type
    // compares unequal to 1 and takes the plain path below.
    if (documentType == 1) {
        QJsonArray edit;
        for (const ContentItem& item : items) {
            edit.append(item.toEditJson());
        }
        const editor::Delta delta = editor::GovernmentDocumentPolicy::normalizeDelta(
            editor::GovernmentDocumentPolicy::withoutParagraphFirstLineIndent(editor::Delta::fromJson(edit)));
        return delta.toJson();
    }
    for (const ContentItem& item : items) {
        ops.append(item.toJson());
    }
    return ops;
}

QCoro::Task<std::optional<QString>> ExportWordService::resolveWordImageExportUrl(QString path) {
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    // Tested before the signer, so a full web address is returned unchanged and works even when no
    // signer is set.
    if (isWebAddress(path)) {
        co_return path;
    }
    if (!_deps.sign) {
        co_return std::nullopt;
    }
    auto signing = _deps.sign(path);
    co_return co_await signing;
}

// Returns the items in their order with image paths replaced by addresses the server can load. An
// image's insert is JSON text in one of two shapes: "path" at the top level, or "path" inside a
// "styled-image" object. When no address can be had, the item usually keeps its old path; only
// marked transcript images are dropped.
QCoro::Task<ContentList> ExportWordService::prepareWordImageContentItems(ContentList items) {
    ContentList out;
    for (ContentItem item : items) {
        if (item.attributes.type != ElementType::image) {
            out << item;
            continue;
        }
        // A missing insert is read as an empty object, has neither key and so passes through
        // unchanged.
        const QJsonDocument doc =
            QJsonDocument::fromJson(item.insert.value_or(QStringLiteral("{}")).toUtf8());
        if (!doc.isObject()) {
            out << item;
            continue;
        }
        QJsonObject o = doc.object();
        if (!o.contains(QStringLiteral("styled-image"))) {
            if (o.contains(QStringLiteral("path"))) {
                auto resolving = resolveWordImageExportUrl(o.value(QStringLiteral("path")).toString());
                const std::optional<QString> url = co_await resolving;
                if (url && !url->isEmpty()) {
                    o.insert(QStringLiteral("path"), *url);
                    item.insert = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
                }
            }
            out << item;
            continue;
        }
        QJsonObject styled = o.value(QStringLiteral("styled-image")).toObject();
        auto resolving = resolveWordImageExportUrl(styled.value(QStringLiteral("path")).toString());
        const std::optional<QString> url = co_await resolving;
        if (url && !url->isEmpty()) {
            styled.insert(QStringLiteral("path"), *url);
            // toObject() returned a copy, so the changed inner object must be put back before the
            // whole is serialized.
            o.insert(QStringLiteral("styled-image"), styled);
            item.insert = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        } else if (styled.value(QStringLiteral("transcript_marker")).toBool()) {
            // Skips the append: a transcript marker without a usable address is left out of the
            // document.
            continue;
        }
        out << item;
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> ExportWordService::getDownLoadWordUrl(ExportWordParam param) {
    auto requesting = VlApiExt::request(endpoint(ExportNoteApiServicePath::exportNote), param.toJson(), {},
                                        {}, _deps.client);
    const APIResponse<> answer = co_await requesting;
    // Counts as failed only when the status is false and the code is not 200. Only this case shows
    // a toast here; an answer without a usable address ends quietly with nullopt.
    if (!answer.status && answer.code != 200) {
        ToastUtil::showToast(kRequestFailed);
        co_return std::nullopt;
    }
    // The answer is the whole envelope; its "data" holds the address.
    const QJsonValue data =
        answer.data ? answer.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!data.isObject()) {
        co_return std::nullopt;
    }
    const QJsonValue url = data.toObject().value(QStringLiteral("url"));
    if (!url.isString() || url.toString().isEmpty()) {
        co_return std::nullopt;
    }
    co_return url.toString();
}

// Produces the document's bytes, or nullopt on refusal or failure. It updates the progress panel
// but neither hides it nor writes a file; exportWord does both.
QCoro::Task<std::optional<QByteArray>> ExportWordService::generateAndShareWord(
    ContentBean note, std::optional<int> documentType, std::optional<QString> title) {
    if (!s_running.isEmpty()) {
        ToastUtil::showToast(kBusy);
        co_return std::nullopt;
    }
    QPointer<ExportWordService> self(this);
    const QString claim = note.unique_id.value_or(QString());
    // Claimed before the first wait, so a second request meanwhile is refused.
    s_running.insert(claim);
    // Gives the claim back on every exit, including the early returns. It touches only the static
    // set, so it still works when the service is already gone.
    struct Release {
        QString claim;
        ~Release() { s_running.remove(claim); }
    } release{claim};

    auto preparing = prepareWordImageContentItems(note.content.value_or(ContentList()));
    const ContentList items = co_await preparing;
    if (!self) {
        co_return std::nullopt;
    }
    ExportWordParam param;
    param.ops = buildWordExportOperations(items, documentType);
    param.title = title;
    param.documentType = documentType;
    const QString type = note.type.value_or(QString());
    if (type == QLatin1String("image") || type == QLatin1String("textAndImage")) {
        // Each medium is a copy, so the address set below does not alter the note. One without a
        // source type counts as 0 and is kept.
        for (Media media : note.attachment.value_or(MediaList())) {
            const qint64 source = media.sourceType.value_or(0);
            if (source == 3 || source == 4) {
                continue;  // audio and video stay out
            }
            const QString path = media.path.value_or(QString());
            if (!path.isEmpty() && _deps.sign) {
                auto signing = _deps.sign(path);
                const std::optional<QString> url = co_await signing;
                if (!self) {
                    co_return std::nullopt;
                }
                media.url = url;
            }
            param.attachments.append(media.toJson());
        }
    }
    ProgressDialogHelper::update(QStringLiteral("正在生成文档..."));
    auto asking = getDownLoadWordUrl(param);
    const std::optional<QString> address = co_await asking;
    if (!self || !address) {
        co_return std::nullopt;
    }
    // Drops host and query and then the leading slash, so the path "/word/a.docx" gives the key
    // "word/a.docx". An empty path gives an empty key, which skips the signing and ends the run
    // below.
    const QString key = QUrl(*address).path().mid(1);
    std::optional<QString> signedUrl;
    if (_deps.sign && !key.isEmpty()) {
        auto signing = _deps.sign(key);
        signedUrl = co_await signing;
    }
    if (!self || !signedUrl || signedUrl->isEmpty()) {
        LogUtils::e(QStringLiteral("Word生成失败: 无法签名下载地址"));
        co_return std::nullopt;
    }
    ProgressDialogHelper::update(QStringLiteral("正在下载文档..."));
    auto downloading = plainGet(_deps.network, QUrl(*signedUrl));
    const PlainGetResult got = co_await downloading;
    // No member is used after this wait, so self is not tested again; exportWord makes its own
    // test.
    if (!got.body) {
        LogUtils::e(QStringLiteral("下载Word文件失败: 下载失败，状态码: ") + QString::number(got.status));
        co_return std::nullopt;
    }
    LogUtils::d(QStringLiteral("Word文件下载成功，字节数: ") + QString::number(got.body->size()));
    co_return got.body;
}

QCoro::Task<> ExportWordService::exportWord(ContentBean note, std::optional<int> documentType,
                                            bool omitTitle) {
    QPointer<ExportWordService> self(this);
    // Taken before the folder dialog opens, so the name carries the time the export was started,
    // however long the user takes to pick.
    QString name = ExportServicesUtil::generateFileName(note, _deps.now());
    if (!name.endsWith(QLatin1String(".docx"))) {
        name += QStringLiteral(".docx");
    }
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await picking;
    // A cancelled dialog ends here without a panel, a toast or the finished signal.
    if (!folder || !self) {
        co_return;
    }
    // Read before generating, because by the time a refused call returns the other run may have
    // ended and its state could no longer tell refusal from failure.
    const bool busy = running();
    ProgressDialogHelper::show(QStringLiteral("正在准备导出..."));
    // Omitting the title sends null, while a note that has no title sends an empty string.
    const std::optional<QString> title =
        omitTitle ? std::nullopt : std::optional<QString>(note.title.value_or(QString()));
    auto generating = generateAndShareWord(note, documentType, title);
    const std::optional<QByteArray> bytes = co_await generating;
    if (!self) {
        co_return;
    }
    if (!bytes) {
        // A refused second export leaves the running one's panel to it.
        if (!busy) {
            ProgressDialogHelper::hide();
            ProgressDialogHelper::showToast(kFailed, true);
            Q_EMIT exportFinished(QString());
        }
        co_return;
    }
    ProgressDialogHelper::update(QStringLiteral("正在保存文件..."));
    const QString path = ExportServicesUtil::resolveExportPathWithExt(*folder, name, QStringLiteral("docx"));
    const bool written = ExportServicesUtil::writeTarget(path, *bytes);
    // Hidden before the result is examined, so the panel closes on both outcomes. The signal then
    // carries the written path, or an empty string for failure.
    ProgressDialogHelper::hide();
    if (!written) {
        LogUtils::e(QStringLiteral("导出Word失败: 无法写入文件"));
        ProgressDialogHelper::showToast(kFailed, true);
        Q_EMIT exportFinished(QString());
        co_return;
    }
    ProgressDialogHelper::showToast(kSaved);
    Q_EMIT exportFinished(path);
}

// Type 1 selects the government layout in buildWordExportOperations, and the title is sent as
// null.
QCoro::Task<> ExportWordService::exportGovernmentDocument(ContentBean note) {
    auto exporting = exportWord(std::move(note), 1, true);
    co_await exporting;
}

}  // namespace vorlen::exporting
