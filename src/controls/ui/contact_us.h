#pragma once

#include "controls/ui/counted_dialog.h"

class QAbstractButton;
class QLabel;

namespace vorlen::controls {

/// The customer-service card (a code to scan with WeChat) for a verification code that did
/// not arrive. The close icon and a tap anywhere close it.
class ContactUs final : public CountedDialog {
    Q_OBJECT
public:
    explicit ContactUs(QWidget* window, DialogCounter* counter = nullptr);

    [[nodiscard]] QAbstractButton* closeButton() const { return _close; }
    [[nodiscard]] QLabel* picture() const { return _picture; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QAbstractButton* _close = nullptr;
    QLabel* _picture = nullptr;
};

}  // namespace vorlen::controls
