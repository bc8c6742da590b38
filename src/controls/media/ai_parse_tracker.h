#pragma once

#include "models/content_bean.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// One pushed progress report of a note's AI transcription and summary.
struct AiParseReport {
    QString blockId;
    /// Absent when the report carried none.
    std::optional<qint64> embeddingStatus;
    /// Progress in percent.
    std::optional<double> schedule;

    bool operator==(const AiParseReport&) const = default;
};

/// The AI task tracker of the note utilities as the media blocks use it: per-note report
/// callbacks and the click that opens or starts a transcription.
class AiParseTracker {
public:
    /// A report for `note`, or none when starting failed and the attachment was marked failed.
    using Callback = std::function<void(const std::optional<AiParseReport>& report, const ContentBean& note)>;
    virtual ~AiParseTracker() = default;
    /// Registers `owner`'s callback for the note; a second one of the same owner replaces it.
    virtual void addTaskNotify(const ContentBean& note, QObject* owner, Callback callback) = 0;
    virtual void clearTaskNotify(const ContentBean& note, QObject* owner) = 0;
    /// Opens the summary of a done attachment, else starts a transcription (with its toasts
    /// for notes that are not normal or not yet synced). `note` takes the stored state 0 when a
    /// task starts; `update` hears the reports meant for the waiting page.
    virtual void clickParseTask(ContentBean& note,
                                std::function<void(const std::optional<AiParseReport>&)> update) = 0;
};

/// A value with a change signal for the parse report a media block owns.
class AiParseNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] const std::optional<AiParseReport>& value() const { return _value; }
    void setValue(const std::optional<AiParseReport>& value) {
        if (_value == value) {
            return;
        }
        _value = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<AiParseReport> _value;
};

}  // namespace vorlen::controls
