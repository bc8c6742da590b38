#pragma once

#include <QString>

namespace vorlen::notes::cards {

/// States of a note's background image-text task.
enum class OcrTaskStatus { pending, processing, success, failed };

/// The local table of background image-text tasks as the card and the extraction use it.
class OcrTaskStore {
public:
    virtual ~OcrTaskStore() = default;
    /// Stores the note's image-text task with this status (creating it when missing) and
    /// announces the change.
    virtual void updateTaskStatus(const QString& noteId, OcrTaskStatus status,
                                  const QString& errorMsg = {}) = 0;
};

}  // namespace vorlen::notes::cards
