#pragma once

#include <QObject>
#include <QString>

namespace vorlen::controls {

/// The state of the digit password box: digits only, at most `length`; when the last digit
/// arrives the digits are completed once and the box empties on the next turn of the loop.
class PasswordInputModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit PasswordInputModel(int length = 4, QObject* parent = nullptr);

    [[nodiscard]] const QString& text() const { return _text; }
    [[nodiscard]] int length() const { return _length; }
    /// Takes what the field holds after an edit; returns the text the field must show.
    QString edit(const QString& raw);
    /// Digits of `raw`, the first `length` of them.
    [[nodiscard]] static QString sanitize(const QString& raw, int length);

Q_SIGNALS:
    void textChanged(const QString& text);
    void completed(const QString& digits);
    /// The box was emptied after a completion; the field must be cleared too.
    void cleared();

private:
    void setText(const QString& text);

    int _length;
    QString _text;
    bool _clearPending = false;
    quint64 _completions = 0;
};

}  // namespace vorlen::controls
