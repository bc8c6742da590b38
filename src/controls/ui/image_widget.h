#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// An asset icon at a size, tinted when a colour is given (source-in), tappable when given a tap.
class ImageWidget final : public QWidget {
    Q_OBJECT
public:
    /// A vector asset (`SvgAssets`).
    static ImageWidget* showSvg(const QString& asset, QSize size, std::optional<QColor> color = std::nullopt,
                                std::function<void()> onTap = {}, QWidget* parent = nullptr);
    /// A bitmap asset.
    static ImageWidget* showImg(const QString& asset, QSize size, std::optional<QColor> color = std::nullopt,
                                std::function<void()> onTap = {}, QWidget* parent = nullptr);

    [[nodiscard]] const QImage& image() const { return _image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ImageWidget(QImage image, QSize size, std::function<void()> onTap, QWidget* parent);

    QImage _image;
    std::function<void()> _onTap;
};

/// A round picture in a ring (the avatars): the image clipped to an oval, set in by the ring.
class CircleImage final : public QWidget {
    Q_OBJECT
public:
    CircleImage(QImage image, double diameter, double ring, std::optional<QColor> background = std::nullopt,
                QWidget* parent = nullptr);
    /// Where the picture is drawn.
    [[nodiscard]] QRectF imageRect() const;
    void setImage(QImage image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
    double _diameter;
    double _ring;
    QColor _background;
};

}  // namespace vorlen::controls
