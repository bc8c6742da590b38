#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "models/note_skin_list.h"
#include "models/share_template.h"
#include "models/skin_image.h"

namespace vorlen::sharing {

/// One entry of the share picture's template picker: a built-in design or a note skin.
struct ShareTemplateOption {
    std::optional<ShareTemplateEnum> builtIn;
    std::optional<NoteSkinList> skin;
    /// An http(s) address, or an asset name under "assets/image/".
    QString thumbnailPath;
    ShareTemplateStyle style;
    /// The skin's pictures behind the card (none for a built-in design).
    std::optional<QList<SkinImage>> backgroundImages;

    [[nodiscard]] static ShareTemplateOption of(ShareTemplateEnum t);
    [[nodiscard]] static ShareTemplateOption of(const NoteSkinList& skin);
    [[nodiscard]] bool isSkin() const { return skin.has_value(); }
    [[nodiscard]] bool isNetworkThumbnail() const {
        return thumbnailPath.startsWith(QLatin1String("http://")) ||
               thumbnailPath.startsWith(QLatin1String("https://"));
    }
};

/// template3 to template6, template1, template2, then the skins last first.
[[nodiscard]] QList<ShareTemplateOption> templateList(const QList<NoteSkinList>& skins);
/// The position of template1 in a list of that order.
inline constexpr int kDefaultTemplateIndex = 4;

/// The picker's geometry: tiles 76 square, 8 apart, the list inset 16.
struct TemplatePickerGeometry {
    static constexpr int kTile = 76;
    static constexpr int kGap = 8;
    static constexpr int kInset = 16;
    /// The scroll offset that puts the tile `index` (clamped to `count`) in the middle of a
    /// viewport `viewportWidth` wide, clamped to 0..`maxExtent`.
    [[nodiscard]] static int offsetFor(int index, int count, int viewportWidth, int maxExtent);
};

}  // namespace vorlen::sharing
