#pragma once

#include <QList>

#include "models/content_bean.h"
#include "models/operate_group.h"

namespace vorlen::notes {

/// Where a card is shown, as far as its menus care.
struct MenuContext {
    bool quoteDialog = false;    // a card inside the quote dialog: no grouped menu
    bool inBook = false;         // shown inside a book detail page
    bool pageTypeIsPage = true;  // the page type is absent or the plain page
};

/// The flags a card computes for its menus.
struct MenuFlags {
    bool isEdit = false;
    bool isCopy = false;
    bool isCollect = false;
    bool isRelated = false;
};

/// The capability checks and the two menus of a note card.
class ContentUtils final {
public:
    [[nodiscard]] static bool getIsCopy(const ContentBean& note);
    [[nodiscard]] static bool getIsRelated(const ContentBean& note);
    [[nodiscard]] static bool getIsEdit(const ContentBean& note);
    [[nodiscard]] static bool isTransTextFail(const ContentBean& note);
    /// True when the note is better edited in the long-note dialog than inline: its text
    /// overflows the collapsed card, it holds a rich embed, or its text runs past 6 lines or 200
    /// characters.
    [[nodiscard]] static bool shouldEditAsLongNote(const ContentBean& note, bool overflowsCard = false);
    /// The flags the card passes for a note.
    [[nodiscard]] static MenuFlags flagsOf(const ContentBean& note);

    [[nodiscard]] static QList<OperateGroup> setOperateGroups(const ContentBean& note, const MenuFlags& flags,
                                                              const MenuContext& context);
    [[nodiscard]] static QList<OperateItem> setOperateList(const ContentBean& note, const MenuFlags& flags,
                                                           const MenuContext& context);
};

}  // namespace vorlen::notes
