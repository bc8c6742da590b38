#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

#include "models/content_bean.h"

class QPainter;
class QWidget;

namespace vorlen {
struct ThemeColors;
}

namespace vorlen::notes::ui {

/// The parts of a card body that the media blocks draw.
enum class MediaPart { pictures, video, file, voice, aiSummary, extractBox, locationMap };

/// A picture of a card's picture grid: its stored path (or local file) and file id.
struct CardPicture {
    QString path;
    QString fileId;
};

/// The card's media blocks (picture grid, video, file and voice blocks, summary and extraction
/// rows): measured and painted into the card's own layout, never as widgets.
class CardMediaBlocks {
public:
    virtual ~CardMediaBlocks() = default;
    /// Height of the part at `width`; 0 when the note has nothing to show there.
    [[nodiscard]] virtual int height(const ContentBean& note, MediaPart part, int width) const = 0;
    virtual void paint(QPainter& painter, const QRect& rect, const ContentBean& note, MediaPart part,
                       const ThemeColors& colors) const = 0;
    /// A press inside the part's rectangle (local coordinates); true when the block took it.
    virtual bool press(const ContentBean& note, MediaPart part, QPoint local) {
        Q_UNUSED(note);
        Q_UNUSED(part);
        Q_UNUSED(local);
        return false;
    }
    /// The picture drawn at `local` inside the part's rectangle, when a picture is there.
    [[nodiscard]] virtual std::optional<CardPicture> pictureAt(const ContentBean& note, MediaPart part,
                                                               QPoint local) const {
        Q_UNUSED(note);
        Q_UNUSED(part);
        Q_UNUSED(local);
        return std::nullopt;
    }
    /// The loaded picture of the note's first attachment for its AI summary row; a null image
    /// while it loads or without one.
    [[nodiscard]] virtual QImage summaryPicture(const ContentBean& note) const {
        Q_UNUSED(note);
        return {};
    }
    /// The part as a live view under `parent` for hosts made of widgets (an append record's card
    /// in the note detail); `note` must outlive it. Null when the part has no such view.
    /// `onSecondaryTap`: a right click on a video.
    [[nodiscard]] virtual QWidget* liveBlock(ContentBean* note, MediaPart part, QWidget* parent,
                                             std::function<void()> onSecondaryTap) {
        Q_UNUSED(note);
        Q_UNUSED(part);
        Q_UNUSED(parent);
        Q_UNUSED(onSecondaryTap);
        return nullptr;
    }
    /// Whether the reader hid the note's transcript in its voice body.
    [[nodiscard]] virtual bool hidesText(const ContentBean& note) const {
        Q_UNUSED(note);
        return false;
    }
};

/// Grey boxes with the part's name, until the media blocks are drawn for real.
class PlaceholderMediaBlocks final : public CardMediaBlocks {
public:
    [[nodiscard]] int height(const ContentBean& note, MediaPart part, int width) const override;
    void paint(QPainter& painter, const QRect& rect, const ContentBean& note, MediaPart part,
               const ThemeColors& colors) const override;
};

}  // namespace vorlen::notes::ui
