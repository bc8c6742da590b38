#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace vorlen::exporting {
class ExportProgressModel;

namespace ui {

/// The export progress panel and its result toast over a window: 20 px below its top, centred.
/// Both follow the model; they sit above the window's other children.
class ExportProgressOverlay final : public QObject {
    Q_OBJECT

public:
    ExportProgressOverlay(ExportProgressModel* model, QWidget* window);
    ~ExportProgressOverlay() override;

    /// The overlay of `model` over `window`: the one there already, or a new one (owned by the
    /// window), so that every export of a window draws one panel.
    static ExportProgressOverlay* over(ExportProgressModel* model, QWidget* window);
    [[nodiscard]] ExportProgressModel* model() const;

    /// The panel and the toast, built when the model first shows them (null before).
    [[nodiscard]] QWidget* panel() const { return _panel; }
    [[nodiscard]] QWidget* toast() const { return _toast; }
    [[nodiscard]] QString panelLine() const;
    [[nodiscard]] QString toastLine() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncPanel();
    void syncToast();
    void place();
    void buildPanel();
    void buildToast();

    QPointer<ExportProgressModel> _model;
    QPointer<QWidget> _window;
    // Children of the window, which may delete them before this object.
    QPointer<QWidget> _panel;
    QPointer<QLabel> _panelText;
    QPointer<QWidget> _toast;
    QPointer<QLabel> _toastText;
    // Built once each, when first shown; the window may delete them before this object.
    bool _panelBuilt = false;
    bool _toastBuilt = false;
};

}  // namespace ui
}  // namespace vorlen::exporting
