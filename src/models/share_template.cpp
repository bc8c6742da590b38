/*
 * Supplies the built-in share-card designs: their order, the thumbnail name of each and its
 * colours. Everything is derived from the enum value on each call, and no state is kept. A new
 * design needs an entry in the list and a case in the colour switch, while its thumbnail name
 * follows from its place in the enum.
 */
#include "models/share_template.h"

namespace vorlen::share_template {

QList<ShareTemplateEnum> all() {
    return {ShareTemplateEnum::template1, ShareTemplateEnum::template2, ShareTemplateEnum::template3,
            ShareTemplateEnum::template4, ShareTemplateEnum::template5, ShareTemplateEnum::template6};
}

QString thumbnail(ShareTemplateEnum t) {
    // The enum counts from 0 and the image names from 1, so template1 gives
    // "ic_share_template1.png" and template6 gives number 6.
    return QStringLiteral("ic_share_template%1.png").arg(static_cast<int>(t) + 1);
}

ShareTemplateStyle style(ShareTemplateEnum t) {
    switch (t) {
        case ShareTemplateEnum::template1:  // warm paper
            // The values fill the style by position: text, the two gradient ends, card, card
            // border, divider. All are colours, so the compiler would not notice two of them
            // swapped.
            return {QColor(0x33, 0x33, 0x33),
                    {QColor(0xFF, 0xE8, 0xC8), QColor(0xFF, 0xC9, 0x9A)},
                    QColor(0xFF, 0xFF, 0xFF),
                    QColor(0xF3, 0xDF, 0xC4),
                    QColor(0xEE, 0xE4, 0xD6)};
        case ShareTemplateEnum::template2:  // sky
            return {QColor(0x1F, 0x2D, 0x3D),
                    {QColor(0xD6, 0xEC, 0xFF), QColor(0x8F, 0xC5, 0xFF)},
                    QColor(0xFF, 0xFF, 0xFF),
                    QColor(0xC8, 0xE0, 0xF8),
                    QColor(0xDD, 0xE8, 0xF3)};
        case ShareTemplateEnum::template3:  // mint
            return {QColor(0x1E, 0x3A, 0x2F),
                    {QColor(0xDD, 0xF7, 0xE9), QColor(0x9A, 0xE3, 0xC1)},
                    QColor(0xFF, 0xFF, 0xFF),
                    QColor(0xC6, 0xEB, 0xD8),
                    QColor(0xDC, 0xEF, 0xE5)};
        case ShareTemplateEnum::template4:  // lavender
            return {QColor(0x2E, 0x25, 0x45),
                    {QColor(0xEE, 0xE6, 0xFF), QColor(0xC2, 0xAE, 0xF7)},
                    QColor(0xFF, 0xFF, 0xFF),
                    QColor(0xDE, 0xD2, 0xF7),
                    QColor(0xE8, 0xE2, 0xF5)};
        case ShareTemplateEnum::template5:  // rose
            return {QColor(0x45, 0x24, 0x2C),
                    {QColor(0xFF, 0xE4, 0xEA), QColor(0xF7, 0xA8, 0xBA)},
                    QColor(0xFF, 0xFF, 0xFF),
                    QColor(0xF5, 0xCF, 0xD8),
                    QColor(0xF3, 0xE0, 0xE5)};
        case ShareTemplateEnum::template6:  // night
            // The only design with light text on a dark card; its border and divider share one
            // colour.
            return {QColor(0xF2, 0xF2, 0xF2),
                    {QColor(0x2B, 0x30, 0x3A), QColor(0x11, 0x14, 0x1A)},
                    QColor(0x23, 0x27, 0x30),
                    QColor(0x3A, 0x40, 0x4C),
                    QColor(0x3A, 0x40, 0x4C)};
    }
    // Reached only for a number outside the enum; the style then has invalid colours and an empty
    // gradient list.
    return {};
}

}  // namespace vorlen::share_template
