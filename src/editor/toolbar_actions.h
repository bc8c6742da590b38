#pragma once

#include "editor/text_selection.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorlen::editor {

class KeyValueAccess;
class RichTextController;

/// The formatting toolbar's button kinds, in toolbar order.
enum class ToolbarButtonType {
    bold,
    underline,
    highlight,
    ul,
    ol,
    check,
    divider,
    indent,
    heading,
    timestamp,
    emoji,
    image,
    file
};

struct ToolbarSplit {
    QList<ToolbarButtonType> bar;
    QList<ToolbarButtonType> overflow;
};

/// Which host buttons have callbacks (the others are always shown).
struct ToolbarHostButtons {
    bool timestamp = false;
    bool emoji = false;
    bool image = false;
    bool file = false;
};

/// Fits the buttons into `width` (none: unbounded): 32 a button (28 for file), 13 more for the
/// highlight and divider separators when menus open upward; a bar that overflows keeps 28 for the
/// three-dot button.
[[nodiscard]] ToolbarSplit splitButtons(std::optional<double> width, ToolbarHostButtons host,
                                        bool openMenusDownward);

/// The toolbar's formatting operations on a controller's selection.
class ToolbarActions final {
public:
    /// Inline attributes at the selection (the first selected character, or the one before a caret,
    /// with the toggled style) together with the attributes of its line.
    [[nodiscard]] static QJsonObject selectionStyle(const RichTextController& controller,
                                                    TextSelection selection);
    /// Whether the button's attribute counts as set on the selection.
    [[nodiscard]] static bool isActive(ToolbarButtonType type, const QJsonObject& style);
    /// Toggles bold, underline or a list kind on the selection.
    static void toggle(RichTextController& controller, TextSelection selection, ToolbarButtonType type);
    /// Header level 1..; 0 removes "header".
    static void applyHeaderLevel(RichTextController& controller, TextSelection selection, int level);
    /// Indent level plus delta, clamped to 0..8; 0 removes "indent".
    static void applyIndentDelta(RichTextController& controller, TextSelection selection, int delta);
    [[nodiscard]] static int currentLevel(const QJsonObject& style, const QString& key);
    /// Inserts a divider and two line breaks (after the current line in a list line).
    static void insertDivider(RichTextController& controller);
    /// The first line end at or beyond `offset`, as a running total of line lengths.
    [[nodiscard]] static int offsetAfterCurrentLine(const QString& plainText, int offset);
};

/// The highlight colours: the palette, their attribute text and the stored last choice.
class HighlightColors final {
public:
    static inline const QString kStoreKey = QStringLiteral("USER_SHARE_TEMPLATE_SELECT_COLOR");
    static inline const QString kDefaultStored = QStringLiteral("0x80EAF512");
    /// The eight colours after the no-colour swatch, as ARGB.
    [[nodiscard]] static const QList<quint32>& palette();
    /// "#" + alpha, red, green, blue as lower-case hex pairs.
    [[nodiscard]] static QString colorText(quint32 argb);
    /// "0x…" or bare hex digits as ARGB; nothing when it does not parse.
    [[nodiscard]] static std::optional<quint32> stringToColor(const QString& text);
    /// The selection's highlight from its "background" text: none when absent or "#ffffff".
    [[nodiscard]] static std::optional<quint32> fromAttribute(const QJsonValue& background);
    [[nodiscard]] static std::optional<quint32> stored(const KeyValueAccess* store);
    static void store(KeyValueAccess* store, quint32 argb);
};

}  // namespace vorlen::editor
