#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/http/api_response.h"
#include "models/content_bean.h"
#include "notes/cards/link_parse_tasks.h"
#include "sharing/parse_task.h"

namespace vorlen {
class DioManager;
class SocketManagerUtil;
namespace notes {
class ContentController;
class ContentListController;
class DetailPageSyncManager;
}  // namespace notes
}  // namespace vorlen

namespace vorlen::sharing {

/// What link collection uses of the window.
struct LinkParseDeps {
    std::function<bool()> online;
    DioManager* client = nullptr;
    SocketManagerUtil* socket = nullptr;
    /// The notes page (none while it is not shown) and its list operations.
    std::function<notes::ContentController*()> page;
    std::function<notes::ContentListController*()> list;
    std::function<QString()> userId;
    /// The open book and theme pages: a new note of a book shows on that book's open page.
    notes::DetailPageSyncManager* detailPages = nullptr;
    /// The notes page's list jumps to its newest end, where an accepted note stands.
    std::function<void()> scrollToNewest;
};

/// One extraction the link collection dialog starts.
struct ExtractRequest {
    QString text;
    std::function<void(bool)> setLoading;  // the opener's busy state
    bool isGetTag = false;                 // "#" tags of the text become note tags
    std::function<void(bool)> resultCallback;
    std::optional<QString> folderId;  // the chosen folder's id as text
    std::optional<qint64> createTime;
    std::function<void(const ContentBean&)> saveNoteCall;
    /// Whether the opener still shows (its failure toasts are dropped once it has gone).
    std::function<bool()> openerShown;
};

/// The client side of link collection: a link becomes a note that the server parses. The task is
/// submitted first; only an accepted task stores the note (status `parsing`), and the server's
/// "sync_parse" push later completes it. A failed task is submitted again or cancelled from the
/// card.
class GetVideoVoiceHelper final : public QObject, public notes::cards::LinkParseTasks {
    Q_OBJECT
public:
    static inline const QString kOffline = QStringLiteral("网络异常，请稍后重试");
    static inline const QString kSameLinkParsing = QStringLiteral("相同内容正在提取请稍等");
    static inline const QString kServerError = QStringLiteral("服务异常，请稍后重试");
    static inline const QString kParseFailed = QStringLiteral("解析失败");
    static inline const QString kNoAnswer = QStringLiteral("网络不稳定，请检查你的网络");
    static inline const QString kCancelled = QStringLiteral("取消解析成功");
    static inline const QString kCancelFailed = QStringLiteral("取消解析失败");
    static inline const QString kUpdateFailed = QStringLiteral("更新失败");

    explicit GetVideoVoiceHelper(LinkParseDeps deps, QObject* parent = nullptr);

    /// Starts the extraction of the entered text; the outcome reaches `resultCallback` once.
    QCoro::Task<> extractVideo(ExtractRequest request);
    /// Whether the link of the text is already being extracted by one of the user's notes.
    [[nodiscard]] static bool checkIsParse(const QString& text);
    /// The link the text holds (the last match of the first pattern that matches), else "".
    [[nodiscard]] static QString linkOf(const QString& text);
    /// Reads a parse request's answer.
    [[nodiscard]] static ParseAnswer readAnswer(const APIResponse<>& response);

    void reParseTask(const ContentBean& note) override;
    void cancelParseTask(const ContentBean& note) override;
    QCoro::Task<> reParse(ContentBean note);

    /// Applies a pushed parse result to the note (creating it when this device lacks it), stores
    /// it, sends it to the server and gives it for publishing.
    QCoro::Task<std::optional<ContentBean>> syncParse(QJsonObject payload, qint64 pushTime);

    /// Tag link rows of a parse result, as stored and sent in "block_tags".
    struct TagRow {
        QString name;
        int action = 1;
        qint64 createTime = 0;
    };
    /// The edit body of a completed note (keys in ascending order).
    [[nodiscard]] static QJsonObject editBody(const ContentBean& note, const QList<TagRow>& tags);

private:
    QCoro::Task<> executeParseTask(ContentBean note, ExtractRequest request);
    void handleSuccess(ContentBean note, const ExtractRequest& request);
    static void handleFailure(const ExtractRequest& request, const std::optional<QString>& message);
    QCoro::Task<> sendEdit(ContentBean note, QList<TagRow> tags);
    void storeTags(const ContentBean& note, const QList<TagRow>& rows);
    void refreshListed(const ContentBean& note);
    [[nodiscard]] QString userId() const;

    LinkParseDeps _deps;
};

}  // namespace vorlen::sharing
