/*
 * Holds two key bindings and a text scale in observable values and writes each change through to
 * the key-value store. Both key choices end in `apply` with the chosen key on one side and its
 * counterpart on the other, so they leave the two keys different.
 */
#include "settings/feat_logic.h"

#include <cmath>

#include "foundation/key_value_store.h"

namespace vorlen {

namespace {

using KeyType = FeatLogic::KeyType;

KeyType other(KeyType type) {
    return type == KeyType::Enter ? KeyType::EnterAndShift : KeyType::Enter;
}

QString nameOf(KeyType type) {
    return type == KeyType::Enter ? QStringLiteral("enter") : QStringLiteral("enterAndShift");
}

}  // namespace

FeatLogic::FeatLogic(KeyValueStore& store, ObservableValue<KeyType>& sendKey,
                     ObservableValue<KeyType>& lineKey, ObservableValue<double>& textScale)
    : _store(store), _sendKey(sendKey), _lineKey(lineKey), _textScale(textScale) {}

QList<double> FeatLogic::textScaleSteps() {
    return {0.84, 1.0, 1.12, 1.27, 1.4, 1.55, 1.68, 1.84};
}

QString FeatLogic::stepLabel(double step) {
    // 1.27 * 14 = 17.78 is rounded to "18px"; a plain cast would cut it to 17.
    return QString::number(static_cast<int>(std::lround(step * 14))) + QStringLiteral("px");
}

void FeatLogic::setTextScale(double step) {
    _textScale.setValue(step);
    _store.put(kTextScaleKey, step);
}

void FeatLogic::chooseSendKey(KeyType type) {
    apply(type, other(type));
}

void FeatLogic::chooseLineKey(KeyType type) {
    apply(other(type), type);
}

void FeatLogic::apply(KeyType send, KeyType line) {
    // Clicking the option already in force changes and stores nothing.
    if (_sendKey.value() == send && _lineKey.value() == line) {
        return;
    }
    _sendKey.setValue(send);
    _lineKey.setValue(line);
    _store.put(kLineTypeKey, nameOf(line));
    _store.put(kSendTypeKey, nameOf(send));
}

}  // namespace vorlen
