#pragma once

#include "account/qr_login_controller.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vorlen {

class DioManager;

/// An app-QR or WeChat QR panel: heading, the QR frame with its expiry mask, (app) the
/// download chip with its pop-up, and the agreement line. It owns its polling controller,
/// which stops when the panel goes away.
class QrLoginPanel final : public QWidget {
    Q_OBJECT

public:
    QrLoginPanel(QrLoginController::Kind kind, DioManager* client = nullptr, QWidget* parent = nullptr);
    ~QrLoginPanel() override;

    [[nodiscard]] QrLoginController& controller() const { return *_controller; }
    [[nodiscard]] QPushButton* mask() const { return _mask; }
    /// The download pop-up, when shown (one at a time for the whole program).
    [[nodiscard]] static QWidget* downloadPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshImage();
    void showImage(const QByteArray& bytes);
    void showDownloadPopup();
    static void hideDownloadPopup();

    QrLoginController* _controller = nullptr;
    DioManager* _client = nullptr;
    QLabel* _image = nullptr;
    QPushButton* _mask = nullptr;
    QWidget* _chip = nullptr;
    int _side = 154;
};

}  // namespace vorlen
