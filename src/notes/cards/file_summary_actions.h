#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "foundation/result.h"

namespace vorlen {
class DioManager;
namespace db {
class DBManager;
}
}  // namespace vorlen

namespace vorlen::notes::cards {

/// The retry and close of one file note's summary row. Each action is refused while it runs,
/// so a double tap sends one request; the two may run at once.
class FileSummaryActions final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool retrying READ retrying NOTIFY retryingChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)

public:
    struct Deps {
        DioManager* client = nullptr;
        db::DBManager* store = nullptr;
        QString userId;
    };
    FileSummaryActions(Deps deps, QString uniqueId, QObject* parent = nullptr);

    [[nodiscard]] bool retrying() const { return _retrying; }
    [[nodiscard]] bool closing() const { return _closing; }

    /// Asks the server to summarise again; on success the stored status becomes 1 and
    /// "已重新发起总结" is shown, a refusal shows the server's message.
    QCoro::Task<> retrySummary();
    /// Asks the server to close the row; on success the stored status becomes 4. Silent.
    QCoro::Task<> closeSummary();
    /// Writes `file_summary_status` into the signed-in user's stored note.
    Result<void> updateLocalStatus(int status);

Q_SIGNALS:
    void retryingChanged();
    void closingChanged();
    void statusWritten(int status);

private:
    void setRetrying(bool on);
    void setClosing(bool on);

    Deps _deps;
    QString _uniqueId;
    bool _retrying = false;
    bool _closing = false;
};

}  // namespace vorlen::notes::cards
