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
    if (digits.size() == _length && !_clearPending) {
        _clearPending = true;
        Q_EMIT completed(digits);
        QTimer::singleShot(0, this, [this] {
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
