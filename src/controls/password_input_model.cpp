#include "controls/password_input_model.h"

#include <QPointer>
#include <QTimer>

namespace vorlen::controls {

PasswordInputModel::PasswordInputModel(int length, QObject* parent)
    : QObject(parent), _length(std::max(1, length)) {}

QString PasswordInputModel::sanitize(const QString& raw, int length) {
    QString digits;
    for (QChar c : raw) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
            if (digits.size() == length) {
                break;
            }
        }
    }
    return digits;
}

QString PasswordInputModel::edit(const QString& raw) {
    const QString digits = sanitize(raw, _length);
    if (digits == _text) {
        return digits;
    }
    setText(digits);
    if (digits.size() < _length) {
        // The completed entry is gone (its owner may empty the box at once for the next step):
        // the next full entry is a new one.
        _clearPending = false;
    } else if (!_clearPending) {
        _clearPending = true;
        const quint64 entry = ++_completions;
        Q_EMIT completed(digits);
        QTimer::singleShot(0, this, [this, entry] {
            // Only the entry that asked is emptied: a later one typed in the same turn stays.
            if (entry != _completions || !_clearPending) {
                return;
            }
            _clearPending = false;
            setText(QString());
            Q_EMIT cleared();
        });
    }
    return digits;
}

void PasswordInputModel::setText(const QString& text) {
    if (_text == text) {
        return;
    }
    _text = text;
    Q_EMIT textChanged(_text);
}

}  // namespace vorlen::controls
