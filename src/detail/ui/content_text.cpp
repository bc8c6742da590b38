/*
 * Joins the text of content items in list order; embeds and items without text add nothing.
 */
#include "detail/ui/content_text.h"

namespace vorlen::detail::ui {

QString plainTextOf(const ContentList& items) {
    QString out;
    for (const ContentItem& item : items) {
        if (!item.isEmbed() && item.insert) {
            out += *item.insert;
        }
    }
    return out;
}

}  // namespace vorlen::detail::ui
