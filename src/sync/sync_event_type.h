#pragma once

#include <QString>

#include <optional>

namespace vorlen {

/// The pushed sync events, in table order; each has its wire name (the frame's "event").
enum class SyncEventType {
    syncInsertBlock,
    syncUpdateBlock,
    syncUpdateContent,
    syncUpdateTodo,
    syncUpdateCollect,
    syncUpdateStatus,
    syncUpdateTag,
    syncUpdateAttach,
    syncUpdateUserInfo,
    syncDeleteTag,
    syncManagerTag,
    asrResult,
    syncRelates,
    sync_parse,
    sync_stop_parse,
    syncUserPortrait,
    syncCreateFolder,
    syncRenameFolder,
    syncMoveFolder,
    syncDragMoveFolder,
    syncDeleteFolder,
    syncBatchMoveInOrOut,
    syncBatchAchiveBlock,
    syncBatchDeleteBlock,
    sync_update_vault_block,
    sync_insert_vault_block,
    sync_import_progress,
    sync_import_completed,
    sync_import_failed,
    syncVideoParseInfo,
    syncFileSummaryInfo,
    syncUpdateBook,
    syncInsertBook,
    syncDeleteBook,
    syncBlockBook,
};
inline constexpr int kSyncEventCount = 35;

[[nodiscard]] QString syncEventWireName(SyncEventType type);
/// The first event whose wire name equals `text`.
[[nodiscard]] std::optional<SyncEventType> syncEventFromString(const QString& text);
/// Whether the table maps the event to a handler slot (four events are only logged).
[[nodiscard]] bool syncEventHasHandler(SyncEventType type);

/// Events that features subscribe to for a while.
enum class SyncEventNoAlwaysType { syncStreamChat, syncRecommendQuestions, syncAudioAsr, syncStreamTransfer };
[[nodiscard]] QString syncEventNoAlwaysWireName(SyncEventNoAlwaysType type);

}  // namespace vorlen
