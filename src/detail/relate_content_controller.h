#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "models/content_bean.h"

namespace vorlen {
class Clock;
class EventBus;
class SocketManagerUtil;
class WebSocketData;
}  // namespace vorlen

namespace vorlen::detail {

/// What the related notes use: the sync socket for the server's answer and the note store for
/// the notes themselves.
struct RelateContentDeps {
    SocketManagerUtil* socket = nullptr;
    /// Guarded: at the program's end the socket's data may go before an open detail.
    QPointer<WebSocketData> results;
    Clock* clock = nullptr;   // the process clock when null
    EventBus* bus = nullptr;  // the application's bus when null
    /// The signed-in user's notes of status 1 with these unique ids, in any order.
    std::function<QList<ContentBean>(const QStringList& uniqueIds)> findNotes;
};

/// The related notes of one open note: asked over the sync socket ("get_relates", the server
/// then pushes "sync_relates" with unique ids), read from the local store, parents in place of
/// append records, without the open note or repeats; the switch "隐藏同标签笔记" hides those
/// sharing a tag with the open note, keeping their places.
class RelateContentController final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWaitMs = 30000;
    static inline const QString kEventName = QStringLiteral("relateContentRightEvenType");

    explicit RelateContentController(RelateContentDeps deps, QObject* parent = nullptr);
    ~RelateContentController() override;

    [[nodiscard]] const QList<ContentBean>& relatedNotes() const { return _notes; }
    [[nodiscard]] bool isHidden(const QString& uniqueId) const { return _hidden.contains(uniqueId); }
    [[nodiscard]] int visibleCount() const { return _visible; }
    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] bool hideSameTag() const { return _hideSameTag; }

    /// Asks the server for the note's related notes and fills the list once they are pushed.
    void fetchRelateContentRight(const ContentBean& note);
    /// The list from the server's unique ids, for the open note `openId`.
    void fetchRelateContentRightById(const QStringList& uniqueIds, const QString& openId);
    /// A note changed elsewhere: one moved to the recycle bin leaves, others are replaced.
    void refreshListUI(const ContentBean& note);
    /// The header switch.
    void isHideSameTagChange(const ContentBean& openNote);

Q_SIGNALS:
    void changed();

private:
    void finish();
    void announce();
    [[nodiscard]] Clock& clock() const;
    [[nodiscard]] EventBus& bus() const;

    RelateContentDeps _deps;
    QList<ContentBean> _notes;
    QSet<QString> _hidden;
    int _visible = 0;
    bool _loading = false;
    bool _hideSameTag = false;
    QString _requestId;
    bool _closed = false;
    std::optional<quint64> _busListener;
};

}  // namespace vorlen::detail
