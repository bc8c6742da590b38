/*
 * Maps sync event enums to the names used on the wire and back. The enum value is the index into a
 * string table, so the enums and the tables must change together.
 */
#include "sync/sync_event_type.h"

namespace vorlen {

namespace {

// Entry n belongs to enumerator n: asrResult has the value 11 and finds "asr_result". Inserting a
// name in one place only would shift every later event to a wrong name. Spellings may differ, as
// with syncBatchAchiveBlock and "sync_batch_archive_block".
const char* const kWireNames[kSyncEventCount] = {
    "sync_insert_block",
    "sync_update_block",
    "sync_update_content",
    "sync_update_todo",
    "sync_update_collect",
    "sync_update_status",
    "sync_update_tag",
    "sync_update_attach",
    "sync_update_user_info",
    "sync_delete_tag",
    "sync_manager_tag",
    "asr_result",
    "sync_relates",
    "sync_parse",
    "sync_stop_parse",
    "sync_user_portrait",
    "sync_create_folder",
    "sync_rename_folder",
    "sync_move_folder",
    "sync_drag_move_folder",
    "sync_delete_folder",
    "sync_batch_move_in_or_out",
    "sync_batch_archive_block",
    "sync_batch_delete_block",
    "sync_update_vault_block",
    "sync_insert_vault_block",
    "sync_import_progress",
    "sync_import_completed",
    "sync_import_failed",
    "video_parse_info",
    "sync_file_summary_info",
    "sync_update_book",
    "sync_insert_book",
    "sync_delete_book",
    "sync_block_book",
};

}  // namespace

QString syncEventWireName(SyncEventType type) {
    return QLatin1String(kWireNames[static_cast<int>(type)]);
}

// An exact, case-sensitive search; unknown or empty text gives nullopt.
std::optional<SyncEventType> syncEventFromString(const QString& text) {
    for (int i = 0; i < kSyncEventCount; ++i) {
        if (text == QLatin1String(kWireNames[i])) {
            return static_cast<SyncEventType>(i);
        }
    }
    return std::nullopt;
}

// WebSocketData::setHandler() ignores a handler for the events excluded here.
bool syncEventHasHandler(SyncEventType type) {
    return type != SyncEventType::syncUpdateTodo && type != SyncEventType::syncUpdateCollect &&
           type != SyncEventType::sync_import_progress && type != SyncEventType::sync_import_failed;
}

QString syncEventNoAlwaysWireName(SyncEventNoAlwaysType type) {
    // Indexed in enum order as well; syncStreamTransfer is "sync_transfer".
    static const char* names[] = {"sync_stream_chat", "sync_recommend_questions", "sync_audio_asr",
                                  "sync_transfer"};
    return QLatin1String(names[static_cast<int>(type)]);
}

}  // namespace vorlen
