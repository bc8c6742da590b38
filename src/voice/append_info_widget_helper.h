#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include "models/content_bean.h"

namespace vorlen {

/// The key points typed during the current recording, each stamped with the recording's elapsed
/// time; stored as append records of the recording note when it is saved, then uploaded.
class AppendInfoWidgetHelper final : public QObject {
    Q_OBJECT
public:
    /// The recording's elapsed time, none while there is no recording.
    using Elapsed = std::function<std::optional<std::chrono::microseconds>()>;

    explicit AppendInfoWidgetHelper(Elapsed elapsed, QObject* parent = nullptr);

    /// Adds a key point with the text as typed (spaces kept).
    void setAppendInfo(const QString& text);
    void setAppendInfoMap(const ContentBean& note, const QString& label);
    /// The key points in the order they were added.
    [[nodiscard]] QList<ContentBean> getAppendInfoNote() const;
    [[nodiscard]] const QList<QPair<QString, ContentBean>>& entries() const { return _points; }
    [[nodiscard]] int count() const { return int(_points.size()); }
    /// The note's text: its inserts run together.
    [[nodiscard]] static QString getAppendInfo(const ContentBean& note);
    /// The label a key is shown with: what follows its last "_".
    [[nodiscard]] static QString labelOf(const QString& key);
    void clearAppendInfo();

    /// Stores the notes as append records of `parentId` in one transaction; false when that
    /// failed or there was nothing to store.
    bool insertData(const QString& parentId, QList<ContentBean> notes);
    /// Posts the append records side by side; `done` gets every answered unique id once the last
    /// answer (success or failure) is in.
    void synchronizeNote(QList<ContentBean> notes, std::function<void(QStringList)> done);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> uploadOne(ContentBean note, qsizetype total, std::function<void(QStringList)> done,
                            quint64 run);
    [[nodiscard]] QString label() const;

    Elapsed _elapsed;
    QList<QPair<QString, ContentBean>> _points;
    QList<QString> _answered;
    quint64 _run = 0;
};

}  // namespace vorlen
