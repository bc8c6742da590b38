#pragma once

#include <QList>
#include <QString>

#include "editor/custom_quill_controller.h"
#include "foundation/observable_value.h"

namespace vorlen {

class KeyValueStore;

/// The feature settings: the text scale and the send and line-break keys, which always differ.
/// Each change applies at once and is stored under the keys the program reads at start-up.
class FeatLogic final {
public:
    using KeyType = editor::KeyboardSetType;

    static inline const QString kLineTypeKey = QStringLiteral("keyBoardLineType");
    static inline const QString kSendTypeKey = QStringLiteral("keyBoardSendDataType");
    static inline const QString kTextScaleKey = QStringLiteral("textScale");

    FeatLogic(KeyValueStore& store, ObservableValue<KeyType>& sendKey, ObservableValue<KeyType>& lineKey,
              ObservableValue<double>& textScale);

    /// The steps of the text size, smallest first.
    [[nodiscard]] static QList<double> textScaleSteps();
    /// A step's label: the step times 14, rounded, and "px" ("12px" for 0.84).
    [[nodiscard]] static QString stepLabel(double step);

    /// A step chosen on the slider: the note texts resize and the step is stored.
    void setTextScale(double step);
    /// A click on a send-key option; the line-break key takes the other one.
    void chooseSendKey(KeyType type);
    /// A click on a line-break option; the send key takes the other one.
    void chooseLineKey(KeyType type);

    [[nodiscard]] ObservableValue<KeyType>& sendKey() { return _sendKey; }
    [[nodiscard]] ObservableValue<KeyType>& lineKey() { return _lineKey; }
    [[nodiscard]] ObservableValue<double>& textScale() { return _textScale; }

private:
    void apply(KeyType send, KeyType line);

    KeyValueStore& _store;
    ObservableValue<KeyType>& _sendKey;
    ObservableValue<KeyType>& _lineKey;
    ObservableValue<double>& _textScale;
};

}  // namespace vorlen
