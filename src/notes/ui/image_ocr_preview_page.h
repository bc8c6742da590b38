#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "models/media.h"
#include "notes/cards/image_preview_state.h"
#include "notes/ui/ocr_panel_view.h"

class QLabel;
class QPushButton;

namespace vorlen {
class DioManager;
namespace controls {
class MediaImageSource;
class MediaImageWidget;
}  // namespace controls
}  // namespace vorlen

namespace vorlen::notes::cards {
class OcrPanelController;
}

namespace vorlen::notes::ui {

/// What the image preview with text extraction uses of the window.
struct ImageOcrPreviewDeps {
    /// Signs and fetches the pictures (local files are read directly).
    controls::MediaImageSource* images = nullptr;
    /// The recognition stream's client and the panel's refresh timer.
    DioManager* client = nullptr;
    Clock* clock = nullptr;
    std::function<void(const QString& text)> toast;
    std::function<void(const QString& text)> copyText;
    /// Saves the shown picture (asks where); the download button is hidden without it.
    std::function<void(const Media& media)> saveImage;
};

/// `ImagePreviewPage`: a note's images one at a time in a dark box over the window, with the
/// counter, "AI识图" and "AI提文字" for recognisable images, and the recognition panel at the
/// right. Keeping a result closes the page with it; a press outside the box closes it without.
class ImageOcrPreviewPage final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kBoxInset = 45;
    static constexpr int kPanelWidth = 310;

    ImageOcrPreviewPage(MediaList attachments, int startIndex, cards::ImagePreviewState::Action action,
                        bool openAtOnce, ImageOcrPreviewDeps deps, QWidget* parent = nullptr);
    ~ImageOcrPreviewPage() override;

    /// Shows the page over `window` and completes once it closed: the kept result, or none.
    static QCoro::Task<std::optional<cards::PreviewResult>> showOcrPreviewImageDialog(
        QWidget* window, MediaList attachments, int startIndex, bool openAtOnce,
        cards::ImagePreviewState::Action action, ImageOcrPreviewDeps deps);

    [[nodiscard]] cards::ImagePreviewState& state() const { return *_state; }
    [[nodiscard]] OcrPanelView* panel() const { return _panelView; }
    [[nodiscard]] controls::MediaImageWidget* image() const { return _image; }
    [[nodiscard]] QPushButton* identifyButton() const { return _identify; }
    [[nodiscard]] QPushButton* extractButton() const { return _extract; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }
    [[nodiscard]] QPushButton* closeButton() const { return _close; }
    [[nodiscard]] QLabel* counter() const { return _counter; }
    /// The dark box and, inside it, the image area (window coordinates of the page).
    [[nodiscard]] QRect box() const;
    [[nodiscard]] QRect imageArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void showImage();
    void openPanel();
    void closePanel();
    void layoutChildren();

    MediaList _attachments;
    ImageOcrPreviewDeps _deps;
    std::unique_ptr<cards::ImagePreviewState> _state;
    controls::MediaImageWidget* _image = nullptr;
    int _imageIndex = -1;
    QPointer<OcrPanelView> _panelView;
    QLabel* _counter = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _identify = nullptr;
    QPushButton* _extract = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
    bool _shownOnce = false;
};

}  // namespace vorlen::notes::ui
