#pragma once

#include <QFontMetrics>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QGraphicsDropShadowEffect;
class QLayout;
class QPropertyAnimation;

// The small views of the AI writing page: its chips, primary buttons, the template fallback
// picture and the step indicator.
namespace vorlen::writing::ui {

/// A checkable choice chip with the hand cursor (the page's style sheet draws it).
[[nodiscard]] QPushButton* chip(const QString& text, bool checked, QWidget* parent);
/// A chosen option of a CHECKBOX field shows a check mark; single choices never do.
void showCheckMark(QAbstractButton* button);
/// The page's primary action, named "primary-action-" and its label.
[[nodiscard]] QPushButton* primaryButton(const QString& label, QWidget* parent);

/// A primary action: 46 high, corners of 16, the label white 15 semi-bold. With an action it is
/// the solid accent green with a white inner glow along its top edge and the hand cursor; without
/// one (disabled) it is grey-green at 55 % opacity with a weaker glow. The opacity changes over
/// 160 ms.
class PrimaryActionButton final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal faceOpacity READ faceOpacity WRITE setFaceOpacity)

public:
    PrimaryActionButton(const QString& label, QWidget* parent);
    [[nodiscard]] qreal faceOpacity() const { return _opacity; }
    void setFaceOpacity(qreal opacity);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _opacity = 1.0;
    QPropertyAnimation* _fade = nullptr;
};

/// A template card of the catalogue: white with corners of 14, one click target with the hand
/// cursor. Under the pointer it is raised (a shadow of elevation 3) and its border turns a
/// translucent accent green; the change runs over 200 ms.
class TemplateCard final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal lift READ lift WRITE setLift)

public:
    explicit TemplateCard(QWidget* parent);
    /// 0 at rest, 1 raised.
    [[nodiscard]] qreal lift() const { return _lift; }
    void setLift(qreal lift);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void liftTo(qreal target);

    qreal _lift = 0;
    QPropertyAnimation* _animation = nullptr;
    QGraphicsDropShadowEffect* _shadow = nullptr;
};
/// A document outline, 28, in the accent green on a pale green square of 52 with corners of 12.
[[nodiscard]] QPixmap templateFallbackIcon(qreal dpr);
/// Takes every item out of `layout` (and its inner layouts); their widgets go later.
void clearLayout(QLayout* layout);

/// Two step dots joined by a short line (28 by 1): the current step solid green with a white
/// number, a finished one pale green with a green number, a later one faint green with a grey
/// number; the labels of the current and finished steps green, a later one's grey.
class StepIndicator final : public QWidget {
public:
    explicit StepIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("step-indicator"));
        setFixedHeight(22);
    }
    void setStep(int step) {
        _step = step;
        setFixedWidth(layoutWidth());
        update();
    }
    [[nodiscard]] int step() const { return _step; }
    /// The dot of step `index`.
    [[nodiscard]] QRect dot(int index) const {
        const QFontMetrics fm(labelFont());
        const int first = 22 + 6 + fm.horizontalAdvance(kLabels[0]) + 8 + 28 + 8;
        return QRect(index == 0 ? 0 : first, 0, 22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static inline const QString kLabels[2] = {QStringLiteral("填写信息"), QStringLiteral("生成全文")};
    QFont labelFont() const {
        QFont f = font();
        f.setPixelSize(13);
        return f;
    }
    int layoutWidth() const {
        const QFontMetrics fm(labelFont());
        return dot(1).right() + 7 + fm.horizontalAdvance(kLabels[1]) + 2;
    }
    int _step = 0;
};

}  // namespace vorlen::writing::ui
