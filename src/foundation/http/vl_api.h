#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include "foundation/http/api_response.h"
#include "foundation/http/http_sse.h"
#include "foundation/http/http_types.h"

namespace vorlen {

class DioManager;

enum class RequestType { post, get };

/// The API's endpoints, in declaration order.
enum class VLApi {
    editNoteContent,
    editNote,
    editSafetyBoxNote,
    newNote,
    updateCollect,
    updateStatus,
    updateTodo,
    updateIsVault,
    newSafetyBoxNote,
    sendAesSmsCode,
    getSystemConfig,
    getUserConfig,
    updateUserConfig,
    summaryCreateAsync,
    aiEndDialogueTask,
    blockList,
    recordingMarks,
    getShareLinkV2,
    getUserHotword,
    createHotword,
    getAiHandlerInfo,
    getAiAssistantHistory,
    deleteAiAssistHistoryChat,
    getAiHelperPresetQuestions,
    getAiAssistChatList,
    createAiAssistantDialogue,
    setAiAssistSelectScope,
    setAiAssistSelectFiles,
    setAiAssistSelectNotes,
    aiAssistantChatEvaluation,
    ocrStreamBatch,
    encryptOrDecryptBlock,
    getNoteList,
    getWsJwtConfig,
    aiAssistantSSEChat,
    generateTitle,
    governmentWritingTemplates,
    governmentWritingGenerate,
    governmentWritingGenerationStatus,
    governmentWritingRecord,
    getTemplateCategories,
    getTemplateCards,
    getRecentTemplates,
    generateRewrite,
    recognizeRecordingScene,
    bindPerspective,
    getPerspectiveSummaryList,
    generatePerspectiveSummary,
    retryFileAiSummary,
    closeFileSummary,
};

enum class NoteApiMethod { parseLink, parseLinkAiSummary, getNoteList };
enum class BookApiMethod { bookList, bookDetail, deleteBook };
enum class ThemeApiMethod { themeList, themeCreate, themeEdit, themeDelete, themeSymbolList };
/// The export endpoints: the Word file the server makes of a note.
enum class ExportNoteApiServicePath { exportNote };

/// One endpoint: its path (relative, no leading slash) and method.
struct Endpoint {
    QString path;
    RequestType type;

    /// The current API host, "/" and the path; read at each use so a host switch applies at once.
    [[nodiscard]] QString url() const;
};

[[nodiscard]] Endpoint endpoint(VLApi api);
[[nodiscard]] Endpoint endpoint(NoteApiMethod api);
[[nodiscard]] Endpoint endpoint(BookApiMethod api);
[[nodiscard]] Endpoint endpoint(ThemeApiMethod api);
[[nodiscard]] Endpoint endpoint(ExportNoteApiServicePath api);
[[nodiscard]] int vlApiCount();

/// Typed requests on an endpoint through the shared client.
class VlApiExt final {
public:
    /// GET or POST by the endpoint's method; a transport failure gives code 500 "未知错误".
    static QCoro::Task<APIResponse<>> request(Endpoint e, std::optional<QJsonValue> data = std::nullopt,
                                              QUrlQuery query = {}, RequestOptions options = {},
                                              DioManager* client = nullptr);
    /// The same call to url + "/" + the percent-encoded suffix; success needs code 200.
    static QCoro::Task<APIResponse<>> requestWithPathSuffix(Endpoint e, QString suffix,
                                                            DioManager* client = nullptr);
    static QCoro::Task<SseOpenResult> requestSSE(Endpoint e, CancelToken* cancel,
                                                 SseSubscription::DataCallback onData, QUrlQuery query,
                                                 SseSubscription::DoneCallback onDone = {},
                                                 DioManager* client = nullptr);

    /// The first "date" header as an HTTP date; nothing when missing or unreadable.
    [[nodiscard]] static std::optional<QDateTime> toServiceTime(const HttpHeaders& headers);
    /// Builds the response of `request` from an answer.
    [[nodiscard]] static APIResponse<> responseOf(const HttpResponse& r, bool suffixRules);
};

}  // namespace vorlen
