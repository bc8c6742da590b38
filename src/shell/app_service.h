#pragma once

#include <QString>

#include <array>
#include <functional>

#include "editor/custom_quill_controller.h"
#include "foundation/observable_value.h"
#include "models/list_type.h"

namespace vorlen {

class KeyValueStore;

/// The stored name of a send-key setting ("enter", "enterAndShift").
[[nodiscard]] QString keyboardSetTypeName(editor::KeyboardSetType type);
/// The setting of that name; `Enter` for any other text.
[[nodiscard]] editor::KeyboardSetType getKeyboardSetTypeWithNameString(const QString& name);

/// The text scale presets, smallest first.
inline constexpr std::array<double, 8> kTextScalePresets{0.84, 1.0, 1.12, 1.27, 1.4, 1.55, 1.68, 1.84};
/// The preset nearest to `stored`; on a tie the smaller one.
[[nodiscard]] double snapTextScale(double stored);

/// The home list order, loaded from and stored in the key-value store. A switch between sorting
/// by creation and by edit time reloads the notes page from the start.
class AppStyles final {
public:
    static inline const QString homeListTypeStorageKey = QStringLiteral("homeListTypeStorageKey");

    /// `reloadNotesPage` reloads the registered notes page; false when none is registered.
    AppStyles(KeyValueStore& store, std::function<bool()> reloadNotesPage = {});

    void init();
    void setHomeListType(ListType type);
    /// The order lists notes by their last edit (else by creation); a switch between the two
    /// reloads the notes page.
    [[nodiscard]] static bool sortsByEditTime(ListType type);
    [[nodiscard]] bool sortsByEditTime() const { return sortsByEditTime(_listType.value()); }
    [[nodiscard]] ObservableValue<ListType>& homeListType() { return _listType; }

private:
    KeyValueStore& _store;
    std::function<bool()> _reloadNotesPage;
    ObservableValue<ListType> _listType{ListType::normalTimeDesc};
};

/// The keyboard settings and the text scale of the program. Only the main window loads them
/// (`init`); a sub-window keeps the values at creation.
class AppService final {
public:
    static inline const QString kLineTypeKey = QStringLiteral("keyBoardLineType");
    static inline const QString kSendTypeKey = QStringLiteral("keyBoardSendDataType");
    static inline const QString kTextScaleKey = QStringLiteral("textScale");

    explicit AppService(KeyValueStore& store);

    /// Loads the text scale into `AppGlobals::textScaleNotifier()` and the two keys.
    void init();
    [[nodiscard]] ObservableValue<editor::KeyboardSetType>& keyBoardLineType() { return _lineType; }
    [[nodiscard]] ObservableValue<editor::KeyboardSetType>& keyBoardSendDataType() { return _sendType; }

private:
    KeyValueStore& _store;
    ObservableValue<editor::KeyboardSetType> _lineType{editor::KeyboardSetType::Enter};
    ObservableValue<editor::KeyboardSetType> _sendType{editor::KeyboardSetType::EnterAndShift};
};

}  // namespace vorlen
