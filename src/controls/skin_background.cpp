/*
 * Turns a skin's colour stops and pictures into the values a painter needs for a note's
 * background. resolve looks the skin up, parses its content into a SkinConfig, and from that
 * derives the gradient, the plain colour and the scope colours. The picture functions work
 * separately: pictureBox combines size fractions and an alignment into a rectangle within the
 * layer. Nothing is kept between calls here, though the look-up in resolve can fill the skin
 * service's cache.
 */
#include "controls/skin_background.h"

#include <QRectF>

#include <algorithm>

#include "controls/set_note_skin_services.h"

namespace vorlen::controls::skin_background {
namespace {

// Untyped entries are kept whichever type wins. For example, list, detail and untyped entries
// yield the list and untyped ones; without the list entry, the other two remain.
template <typename Entry>
QList<Entry> chooseByType(const QList<Entry>& entries) {
    const bool anyList =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.type == SkinType::list; });
    const SkinType wanted = anyList ? SkinType::list : SkinType::detail;
    QList<Entry> out;
    for (const Entry& e : entries) {
        if (!e.type || *e.type == wanted) {
            out.append(e);
        }
    }
    return out;
}

// A missing adaptation counts as contain and therefore gets the reduced box.
bool boxFractionIsFull(std::optional<SkinAdaptation> fit) {
    switch (fit.value_or(SkinAdaptation::contain)) {
        case SkinAdaptation::repeat:
        case SkinAdaptation::fitWidth:
        case SkinAdaptation::fitHeight:
        case SkinAdaptation::fill:
        case SkinAdaptation::cover:
            return true;
        case SkinAdaptation::contain:
        case SkinAdaptation::none:
        case SkinAdaptation::scaleDown:
            return false;
    }
    return false;
}

BoxAlignment alignmentOf(SkinPosition p) {
    switch (p) {
        case SkinPosition::topLeft:
            return {-1, -1};
        case SkinPosition::topRight:
            return {1, -1};
        case SkinPosition::bottomLeft:
            return {-1, 1};
        case SkinPosition::bottomRight:
            return {1, 1};
        case SkinPosition::top:
            return {0, -1};
        case SkinPosition::bottom:
            return {0, 1};
        case SkinPosition::left:
            return {-1, 0};
        case SkinPosition::right:
            return {1, 0};
        case SkinPosition::center:
            return {0, 0};
    }
    return {0, 0};
}

}  // namespace

std::optional<QColor> parseColor(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return skin_color::parseHex(*text, skin_color::AlphaOrder::last);
}

SkinConfig parseSkinConfig(const NoteSkinItem& item) {
    SkinConfig c;
    const QList<SkinColor> chosen = chooseByType(item.skinColor);
    // A single stop gives only a plain colour; the gradient lists stay empty.
    if (chosen.size() == 1) {
        c.backgroundColor = parseColor(chosen.first().color);
    } else if (chosen.size() >= 2) {
        QList<SkinColor> sorted = chosen;
        // The sort is stable, so stops with equal or missing positions keep their given order; a
        // missing one counts as 0.
        std::stable_sort(sorted.begin(), sorted.end(), [](const SkinColor& a, const SkinColor& b) {
            return a.stop.value_or(0) < b.stop.value_or(0);
        });
        c.gradientBegin = gradientAlignment(sorted.first().position);
        for (const SkinColor& s : sorted) {
            // An unreadable colour becomes transparent instead of being skipped, which keeps
            // colours and stops paired by index.
            c.gradientColors.append(parseColor(s.color).value_or(QColor(Qt::transparent)));
            c.gradientStops.append(s.stop.value_or(0));
        }
        c.backgroundColor = parseColor(sorted.first().color);
        // The last stop is tried only when the first colour is unreadable; both failing leaves the
        // colour unset for resolve to replace.
        if (!c.backgroundColor) {
            c.backgroundColor = parseColor(sorted.last().color);
        }
    }
    c.images = chooseByType(item.skinImage);
    return c;
}

// Without a position a gradient starts at the top centre, whereas pictureAlignment falls back to
// the bottom centre.
BoxAlignment gradientAlignment(std::optional<SkinPosition> position) {
    return position ? alignmentOf(*position) : BoxAlignment(0, -1);
}

BoxAlignment pictureAlignment(std::optional<SkinPosition> position) {
    return position ? alignmentOf(*position) : BoxAlignment(0, 1);
}

QSizeF pictureBoxFractions(const SkinImage& image) {
    const double f = boxFractionIsFull(image.skinAdaptation) ? 1.0 : 0.92;
    // A picture on an edge spans that edge fully: at the top with contain, the fractions are 1.0
    // wide and 0.92 high.
    if (image.position == SkinPosition::top || image.position == SkinPosition::bottom) {
        return {1.0, f};
    }
    if (image.position == SkinPosition::left || image.position == SkinPosition::right) {
        return {f, 1.0};
    }
    return {f, f};
}

QRectF alignedRect(const QSizeF& size, const QRectF& box, BoxAlignment a) {
    // The free space is shared out by alignment: a width of 92 in a box of 100 shifts by 0, 4 or 8
    // for x of -1, 0 or 1.
    const double x = box.left() + (box.width() - size.width()) * (a.x() + 1) / 2;
    const double y = box.top() + (box.height() - size.height()) * (a.y() + 1) / 2;
    return {QPointF(x, y), size};
}

QRectF pictureBox(const SkinImage& image, const QRectF& layer) {
    if (image.isFullWidth) {
        return layer;
    }
    const QSizeF f = pictureBoxFractions(image);
    const QSizeF size(layer.width() * f.width(), layer.height() * f.height());
    // A missing position centres the box here, so pictureAlignment's own default does not apply.
    const BoxAlignment at = image.position ? pictureAlignment(image.position) : BoxAlignment(0, 0);
    return alignedRect(size, layer, at);
}

SkinBackground resolve(SetNoteSkinServices& skins, const QString& skinId, qint64 mode, bool dark) {
    SkinBackground b;
    // The id "0" stands for no skin and skips the look-up.
    const bool hasSkinId = skinId != QStringLiteral("0");
    std::optional<NoteSkinList> skin;
    if (hasSkinId) {
        skin = skins.getSkinDataById(skinId);
    }
    const bool counts = skin && skin->content;
    if (!counts) {
        // The dark plain colour needs id "0", mode 2 and a dark theme together; an unknown skin id
        // gets the ordinary plain colour even in the dark.
        b.plainColor = !hasSkinId && mode == 2 && dark ? Theme::current().colors.noteDarkPlainBackground
                                                       : Theme::current().colors.notePlainBackground;
        return b;
    }
    const NoteSkinItem& item = *skin->content;
    b.config = parseSkinConfig(item);
    const SkinConfig& c = b.config;
    const bool allTransparent = std::all_of(c.gradientColors.begin(), c.gradientColors.end(),
                                            [](const QColor& col) { return col.alpha() == 0; });
    // A gradient whose colours are all fully transparent is dropped in favour of the plain colour.
    b.useGradient = c.gradientColors.size() >= 2 && !allTransparent;
    b.gradientStart = c.gradientBegin.value_or(BoxAlignment(0, -1));
    // Negating the start mirrors it through the centre, so top (0, -1) ends at bottom (0, 1).
    b.gradientEnd = -b.gradientStart;
    b.plainColor = c.backgroundColor.value_or(Theme::current().colors.notePlainBackground);
    b.veil = dark;

    b.scope.hasSkin = true;
    if (!item.skinColor.isEmpty()) {
        // Base and accent come from the first stop as listed, before any choice by type or
        // sorting.
        b.scope.baseColor = item.skinColor.first().parsedColor();
        b.scope.accentColor = item.skinColor.first().parsedColorDarkened();
    }
    if (c.gradientColors.size() >= 2) {
        b.scope.gradientStartColor = c.gradientColors.first();
        b.scope.gradientEndColor = c.gradientColors.last();
    } else {
        // Without a gradient both ends carry the same plain colour, which may be unset.
        b.scope.gradientStartColor = c.backgroundColor;
        b.scope.gradientEndColor = c.backgroundColor;
    }
    return b;
}

}  // namespace vorlen::controls::skin_background
