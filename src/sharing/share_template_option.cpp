/*
 * Turns built-in designs and note skins into picker entries of one shape, and works out where the
 * picker scrolls. Both overloads of of() fill the same fields; only the skin one may add
 * background pictures. templateList() runs them over the designs and then the skins.
 */
#include "sharing/share_template_option.h"

#include <algorithm>

#include "controls/set_note_skin_services.h"

namespace vorlen::sharing {

ShareTemplateOption ShareTemplateOption::of(ShareTemplateEnum t) {
    ShareTemplateOption o;
    o.builtIn = t;
    o.thumbnailPath = share_template::thumbnail(t);
    o.style = share_template::style(t);
    return o;
}

ShareTemplateOption ShareTemplateOption::of(const NoteSkinList& skin) {
    ShareTemplateOption o;
    o.skin = skin;
    o.thumbnailPath = skin.cover.value_or(QString());
    o.style = controls::SetNoteSkinServices::skinToShareTemplateStyle(skin);
    if (skin.content) {
        QList<SkinImage> images;
        for (const SkinImage& image : skin.content->skinImage) {
            // A picture with no type counts as a detail picture; those of another type are left
            // out.
            if (!image.type || *image.type == SkinType::detail) {
                images.append(image);
            }
        }
        // With no matching picture the field stays unset instead of holding an empty list.
        if (!images.isEmpty()) {
            o.backgroundImages = images;
        }
    }
    return o;
}

QList<ShareTemplateOption> templateList(const QList<NoteSkinList>& skins) {
    QList<ShareTemplateOption> out;
    // kDefaultTemplateIndex points at template1 by its place here, so the two must change
    // together.
    for (ShareTemplateEnum t :
         {ShareTemplateEnum::template3, ShareTemplateEnum::template4, ShareTemplateEnum::template5,
          ShareTemplateEnum::template6, ShareTemplateEnum::template1, ShareTemplateEnum::template2}) {
        out.append(ShareTemplateOption::of(t));
    }
    for (auto it = skins.crbegin(); it != skins.crend(); ++it) {
        out.append(ShareTemplateOption::of(*it));
    }
    return out;
}

int TemplatePickerGeometry::offsetFor(int index, int count, int viewportWidth, int maxExtent) {
    if (count <= 0) {
        return 0;
    }
    const int i = std::clamp(index, 0, count - 1);
    // Index 4 in a viewport 400 wide gives 4 * 84 + 16 - 162 = 190; index 0 gives -146, which the
    // clamp lifts to 0.
    const int offset = i * (kTile + kGap) + kInset - (viewportWidth - kTile) / 2;
    // A negative extent would put the upper bound below the lower one, which std::clamp does not
    // allow.
    return std::clamp(offset, 0, std::max(0, maxExtent));
}

}  // namespace vorlen::sharing
