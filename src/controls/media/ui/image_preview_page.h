#pragma once

#include "models/media.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QVariantAnimation;

namespace vorlen {
class WidgetToastNotifier;
}
namespace vorlen::editor {
class WindowCallSender;
}

namespace vorlen::controls {

/// The whole page of an image preview window (`ImagePreviewPageWindows`): the pictures of the
/// window's arguments one at a time, previous and next, zoom, quarter turns, keys and wheel,
/// and a right-click menu whose copy and save-as the main window carries out. It knows the
/// pictures only through the arguments; it opens no store.
class ImagePreviewPageWindows final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kToolbarHeight = 30;
    static constexpr int kMenuWidth = 150;
    static constexpr int kMenuHeight = 100;

    /// `sender` reaches the main window (window 0); `screenSize` is this window's screen (the
    /// window's own screen when empty).
    ImagePreviewPageWindows(const QJsonObject& arguments, editor::WindowCallSender* sender,
                            std::function<QSizeF()> screenSize = {}, QWidget* parent = nullptr);
    ~ImagePreviewPageWindows() override;

    /// Puts the page into a sub-window's top-level widget, filling it, with the process's toasts
    /// over that window. `screenSize` as for the constructor.
    static ImagePreviewPageWindows* install(QWidget* window, const QJsonObject& arguments,
                                            editor::WindowCallSender* sender,
                                            std::function<QSizeF()> screenSize = {});

    [[nodiscard]] const MediaList& media() const { return _media; }
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] int currentPage() const { return _currentPage; }
    /// The gallery's position in pages (fractions while it moves).
    [[nodiscard]] double page() const { return _page; }
    void setPage(double page);
    [[nodiscard]] std::optional<double> photoScale() const { return _photoScale; }
    [[nodiscard]] double rotation() const { return _rotation; }
    [[nodiscard]] std::optional<QSizeF> rotatedImageSize() const { return _imageSize; }
    [[nodiscard]] QSizeF keptScreenSize() const { return _screen; }
    [[nodiscard]] bool previousVisible() const { return _previousVisible; }
    [[nodiscard]] bool nextVisible() const { return _nextVisible; }
    [[nodiscard]] bool menuVisible() const { return _menuVisible; }
    [[nodiscard]] QPoint menuPosition() const { return _menuPosition; }
    /// The place of a toolbar button (0 previous .. 4 rotate) and of the menu's two items.
    [[nodiscard]] QRect toolbarButton(int index) const;
    [[nodiscard]] QRect menuItem(int index) const;
    [[nodiscard]] QRect arrow(bool next) const;
    /// How many times the picture size was read for a rotation.
    [[nodiscard]] int sizeReads() const { return _sizeReads; }

    void goToPreviousPage();
    void goToNextPage();
    void zoomIn();
    void zoomOut();
    void rotateLeft();
    void sendCopyImageRequest();
    void sendSaveImageAsRequest();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initPage(const QJsonObject& arguments);
    void updateNavigationVisibility(int index);
    void onPageMoved();
    void animateTo(int page);
    void loadPicture(int index);
    void sendRequest(const QString& action, const QString& failureLog);
    void hideContextMenu() {
        _menuVisible = false;
        update();
    }
    [[nodiscard]] QRectF galleryRect() const;
    [[nodiscard]] std::optional<QSizeF> pictureSize(int index) const;
    /// The scale (drawn pixels per picture pixel) at which a page's picture is wholly contained.
    [[nodiscard]] std::optional<double> containedScale(int index) const;
    /// The scale a page's picture is drawn at: the photo scale within the view's limits on the
    /// current page, else contained.
    [[nodiscard]] double shownScale(int index) const;
    /// The photo scale, else the contained one of the shown picture (none before it loads).
    [[nodiscard]] std::optional<double> currentScale() const;

    editor::WindowCallSender* _sender = nullptr;
    std::function<QSizeF()> _screenSize;
    MediaList _media;
    int _currentIndex = 0;
    int _currentPage = 0;
    double _page = 0;
    double _scale = 1.0;
    std::optional<double> _photoScale;
    double _rotation = 0;
    std::optional<QSizeF> _imageSize;
    QSizeF _screen{720, 500};
    bool _previousVisible = false;
    bool _nextVisible = false;
    bool _menuVisible = false;
    QPoint _menuPosition;
    int _sizeReads = 0;
    QHash<int, QImage> _pictures;
    std::unique_ptr<QNetworkAccessManager> _nam;
    std::unique_ptr<WidgetToastNotifier> _toasts;
    QVariantAnimation* _animation = nullptr;
};

}  // namespace vorlen::controls
