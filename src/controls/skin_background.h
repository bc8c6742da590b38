#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

#include "foundation/theme.h"
#include "models/note_skin_list.h"

namespace vorlen::controls {

class SetNoteSkinServices;

/// An alignment inside a box: x and y from -1 (left, top) to 1 (right, bottom), 0 the centre.
using BoxAlignment = QPointF;

/// The parsed background of one skin.
struct SkinConfig {
    std::optional<QColor> backgroundColor;
    QList<QColor> gradientColors;  // empty unless two or more stops were chosen
    QList<double> gradientStops;
    std::optional<BoxAlignment> gradientBegin;
    QList<SkinImage> images;
};

/// The colours a skinned note hands to the controls inside it (its table's lines and header).
struct NoteSkinScope {
    bool hasSkin = false;
    std::optional<QColor> baseColor;
    std::optional<QColor> accentColor;
    std::optional<QColor> gradientStartColor;
    std::optional<QColor> gradientEndColor;

    /// True when a listener must rebuild: the flag or any colour differs.
    [[nodiscard]] bool updateShouldNotify(const NoteSkinScope& old) const { return !(*this == old); }
    bool operator==(const NoteSkinScope&) const = default;
};

/// Everything the painter needs for one note's background.
struct SkinBackground {
    SkinConfig config;
    NoteSkinScope scope;
    /// A plain colour when no gradient applies.
    QColor plainColor = Theme::current().colors.notePlainBackground;
    bool useGradient = false;
    BoxAlignment gradientStart;
    BoxAlignment gradientEnd;
    /// The 10 % black veil of a skinned note in a dark theme.
    bool veil = false;
};

namespace skin_background {

/// The background's own colour reader: six digits RRGGBB, eight digits RRGGBBAA (alpha last).
[[nodiscard]] std::optional<QColor> parseColor(const std::optional<QString>& text);
/// Chooses stops and pictures by type (list when any entry is list typed, else detail).
[[nodiscard]] SkinConfig parseSkinConfig(const NoteSkinItem& item);
[[nodiscard]] BoxAlignment gradientAlignment(std::optional<SkinPosition> position);
[[nodiscard]] BoxAlignment pictureAlignment(std::optional<SkinPosition> position);
/// The share of the layer a picture's box takes (width, height).
[[nodiscard]] QSizeF pictureBoxFractions(const SkinImage& image);
/// The box of a picture inside a layer of `layer` size (the whole layer for full-width ones).
[[nodiscard]] QRectF pictureBox(const SkinImage& image, const QRectF& layer);
/// Where a box of `size` sits inside `box` at `alignment`.
[[nodiscard]] QRectF alignedRect(const QSizeF& size, const QRectF& box, BoxAlignment alignment);
/// The background of a note with skin id text `skinId` and `mode`, light or `dark`.
[[nodiscard]] SkinBackground resolve(SetNoteSkinServices& skins, const QString& skinId, qint64 mode,
                                     bool dark);

}  // namespace skin_background
}  // namespace vorlen::controls
