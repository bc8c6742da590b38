/*
 * Keeps values in a hash in memory and searches the toasts a recording notifier has collected, so
 * a test can read both back directly.
 */
#pragma once

#include "editor/key_value_access.h"
#include "support/recording_toast_notifier.h"

#include <QHash>

#include <algorithm>

namespace vorlen::editor::test {

/// An in-memory key-value store.
class MemoryStore final : public KeyValueAccess {
public:
    QJsonValue value(const QString& key) const override {
        // A missing key reads as Undefined, which differs from a stored JSON null.
        return values.value(key, QJsonValue(QJsonValue::Undefined));
    }
    void setValue(const QString& key, const QJsonValue& v) override { values.insert(key, v); }
    QHash<QString, QJsonValue> values;
};

/// Whether a toast with this text was shown.
inline bool hasToast(const vorlen::test::RecordingToastNotifier& toasts, const QString& text) {
    // The text is the second field between '|' signs, so the text looked for must hold no '|'
    // itself.
    return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                       [&](const QString& c) { return c.section(QLatin1Char('|'), 1, 1) == text; });
}

}  // namespace vorlen::editor::test
