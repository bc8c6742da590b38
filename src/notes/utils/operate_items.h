#pragma once

#include <optional>

#include "foundation/enums.h"
#include "foundation/remote_log/point_action_type.h"
#include "models/content_bean.h"
#include "models/operate_group.h"
#include "notes/element_event.h"

namespace vorlen::notes {

/// The menu entry of each note action, and the pin entry of a note.
class NteOperateEventExtension final {
public:
    /// Label, value, icon and (delete, brainstorm) colour of the action.
    [[nodiscard]] static OperateItem description(NteOperateEvent event);
    /// "置顶" / "取消置顶" with the value "noteTop" and the icon font's glyph.
    [[nodiscard]] static OperateItem toNoteOperate(const ContentBean& note);

    static constexpr char32_t kPinGlyph = 0xE630;
    static constexpr char32_t kUnpinGlyph = 0xE62F;
    static constexpr char32_t kThemeGlyph = 0xE648;
};

/// The entry of each list filter and the usage point a click on it sends.
class ElementEventExtension final {
public:
    /// Label and value only.
    [[nodiscard]] static OperateItem description(ElementEvent event);
    /// The usage point of a click; none for the filters that send nothing.
    [[nodiscard]] static std::optional<PointActionType> clickPoint(ElementEvent event);
    /// Sends the click's usage point, if the filter has one.
    static void clickSend(ElementEvent event);
};

}  // namespace vorlen::notes
