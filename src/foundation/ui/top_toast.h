#pragma once

#include <QWidget>

class QLabel;
class QPropertyAnimation;

namespace vorlen {

/// The top toast: a white pill with an icon and one line of text, spanning the host's width
/// 10 px below its top, sliding down in 300 ms and removed 2 s after it appeared.
class TopToast final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopOffset = 10;
    static constexpr int kIconSize = 18;
    static constexpr int kGap = 6;
    static constexpr int kLifetimeMs = 2000;
    static constexpr int kSlideMs = 300;

    /// Shows itself over `host` (which owns it) and schedules its removal on Clock::instance().
    TopToast(const QString& text, const QString& iconPath, QWidget* host);

    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QString iconPath() const { return _iconPath; }
    [[nodiscard]] QLabel* textLabel() const { return _label; }
    [[nodiscard]] QWidget* pill() const { return _pill; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutInHost();

    QString _text;
    QString _iconPath;
    QWidget* _pill = nullptr;
    QLabel* _icon = nullptr;
    QLabel* _label = nullptr;
    QPropertyAnimation* _slide = nullptr;
};

}  // namespace vorlen
