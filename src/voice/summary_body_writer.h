#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include "models/content_bean.h"
#include "models/realtime_show_model.h"
#include "voice/speech_protocol.h"

namespace vorlen {

/// The summary request of a recording as compact JSON text, keys in the server's order
/// ("unique_id", "append_unique_ids", "file_id", then "segments" and "task_id" when someone
/// spoke and a speech task exists). Written straight into bytes: a long recording's thousands of
/// segments and their words would otherwise be built as JSON objects and serialised again.
[[nodiscard]] QByteArray recordingSummaryBody(const ContentBean& note,
                                              const QList<ContentBean>& appendRecords,
                                              const QList<RealtimeShowModel>& transcript,
                                              const std::optional<VoiceTaskModel>& task);

/// One transcript entry in its service form, as `RealtimeShowModel::toServiceJson` gives it.
void appendServiceSegment(QByteArray& out, const RealtimeShowModel& entry);

}  // namespace vorlen
