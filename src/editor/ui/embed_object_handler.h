#pragma once

#include "editor/ui/embed_presenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextObjectInterface>

#include <memory>
#include <unordered_map>

class QTextDocument;

namespace vorlen::editor {

/// Draws the embed characters of one document: one presenter per embed instance (keyed by the
/// instance id in the character's format) and a hit map of where each was last drawn.
class EmbedObjectHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using Factory =
        std::function<std::unique_ptr<EmbedPresenter>(const QJsonObject& embed, EmbedEnvironment& env)>;

    EmbedObjectHandler(QTextDocument* document, QObject* parent = nullptr);
    ~EmbedObjectHandler() override;

    [[nodiscard]] EmbedEnvironment& environment() { return _env; }
    void setReadOnly(bool readOnly) { _env.readOnly = readOnly; }
    /// Replaces the view of one embed kind (media kinds are installed by their owners).
    void setFactory(const QString& kind, Factory factory);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

    /// Routes a press at document coordinates to the embed drawn there; true when it took it.
    /// The embed that took it then gets the moves and the release until the button goes up.
    bool press(QPointF docPos, QTextDocument* doc);
    /// Whether an embed holds the current press.
    [[nodiscard]] bool hasGrab() const { return _grab != 0; }
    /// A move while an embed holds the press; false when none does.
    bool move(QPointF docPos);
    /// Ends the press an embed holds; false when none does.
    bool release(QPointF docPos);
    /// The pointer at document coordinates with no button held: the embed under it is told, and
    /// the one it left.
    void hover(QPointF docPos, QTextDocument* doc);
    /// The pointer left the editor.
    void hoverLeave();
    /// A wheel turn at document coordinates; true when the embed there used it.
    bool wheel(QPointF docPos, QTextDocument* doc, QPoint angleDelta, Qt::KeyboardModifiers modifiers);
    [[nodiscard]] bool isClickable(QPointF docPos, QTextDocument* doc) const;
    /// The presenter of the embed at `position`, made on first use.
    EmbedPresenter* presenterAt(QTextDocument* doc, int position);
    /// The rectangle where the embed at `position` was last drawn.
    [[nodiscard]] std::optional<QRectF> lastRect(int position, QTextDocument* doc) const;

Q_SIGNALS:
    /// A presenter asks for a repaint of its rectangle (document coordinates).
    void repaintRequested(const QRectF& rect);

private:
    struct Entry {
        std::unique_ptr<EmbedPresenter> presenter;
        QRectF rect;
        int position = -1;
    };
    Entry& entryFor(QTextDocument* doc, int position, const QTextFormat& format);
    [[nodiscard]] const Entry* entryAt(QPointF docPos, QTextDocument* doc, QPointF* local,
                                       quint64* id = nullptr) const;
    [[nodiscard]] Entry* grabbed();
    [[nodiscard]] std::unique_ptr<EmbedPresenter> make(const QJsonObject& embed);

    QPointer<QTextDocument> _document;
    EmbedEnvironment _env;
    QHash<QString, Factory> _factories;
    std::unordered_map<quint64, Entry> _entries;
    quint64 _grab = 0;
    quint64 _hovered =
        0;  // instance id of the embed under the pointer  // instance id of the embed holding the press
};

}  // namespace vorlen::editor
