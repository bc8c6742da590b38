#pragma once

#include <QColor>
#include <QJsonObject>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace vorlen::editor {

class CardTapArbiter;
class MentionNoteLookup;
class RichTextController;

/// What every embed view of one editor shares: its mode, its host and its services.
/// The colours of the note skin around an embed (a table follows them).
struct EmbedSkinColors {
    bool hasSkin = false;
    std::optional<QColor> color;
    std::optional<QColor> darkened;
    /// A skin with both colours: tables take them instead of their greys.
    [[nodiscard]] bool complete() const { return hasSkin && color && darkened; }
};

struct EmbedEnvironment {
    bool readOnly = false;
    /// The editor's host note id: absent in editors that compose text, possibly empty.
    std::optional<QString> hostNoteId;
    std::function<void(const QString& tagName)> onTagTap;
    CardTapArbiter* arbiter = nullptr;
    RichTextController* controller = nullptr;
    MentionNoteLookup* mentionLookup = nullptr;
    /// The text size the editor gives embeds and the text colour (none: the builder's default).
    double fontSize = 16;
    std::optional<QColor> textColor;
    /// The width of the window the embeds are shown in; unset where there is none (card documents).
    std::function<double()> windowWidth;
    /// The skin of the note the embeds are shown in.
    EmbedSkinColors skin;

    /// Asks the card (when inside one) whether an embed may take a tap.
    [[nodiscard]] bool mayTakeTap() const;
};

/// The painted view of one embed instance. Sizes are in document pixels; input arrives in the
/// embed's own coordinates (0,0 at its top left).
class EmbedPresenter {
public:
    /// `sizeChanged` true: the layout must measure again; false: repaint only.
    using UpdateRequest = std::function<void(bool sizeChanged)>;

    virtual ~EmbedPresenter() = default;
    /// The embed's size for a line of `availableWidth`.
    [[nodiscard]] virtual QSizeF size(double availableWidth) = 0;
    virtual void paint(QPainter& painter, const QRectF& rect) = 0;
    /// A press on the embed; true when a part took it.
    virtual bool press(QPointF local) {
        Q_UNUSED(local);
        return false;
    }
    /// While a press this presenter took is held: the pointer moved (even outside the embed).
    virtual void move(QPointF local) { Q_UNUSED(local); }
    /// The press this presenter took ended.
    virtual void release(QPointF local) { Q_UNUSED(local); }
    /// The pointer moves over the embed with no button held, or (none) has left it.
    virtual void hover(std::optional<QPointF> local) { Q_UNUSED(local); }
    /// A wheel turn over the embed; true when the embed used it (the editor then does not scroll).
    virtual bool wheel(QPointF local, QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
        Q_UNUSED(local);
        Q_UNUSED(angleDelta);
        Q_UNUSED(modifiers);
        return false;
    }
    [[nodiscard]] virtual bool isClickable(QPointF local) const {
        Q_UNUSED(local);
        return false;
    }
    /// The embed's plain-text form (search, copy).
    [[nodiscard]] virtual QString plainText() const { return QString(QChar(0xFFFC)); }
    /// Whether the embed stands on a line of its own (blocks) or inside the text.
    [[nodiscard]] virtual bool isBlock() const { return true; }
    /// Told before each measure: whether other content shares the embed's line.
    virtual void setStandsInline(bool standsInline) { Q_UNUSED(standsInline); }

    void setUpdateRequest(UpdateRequest fn) { _update = std::move(fn); }

protected:
    void requestUpdate(bool sizeChanged) const {
        if (_update) {
            _update(sizeChanged);
        }
    }

private:
    UpdateRequest _update;
};

}  // namespace vorlen::editor
