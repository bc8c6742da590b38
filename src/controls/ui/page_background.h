#pragma once

#include <QPointer>
#include <QWidget>

#include "controls/skin_background.h"

namespace vorlen::controls {

class SetNoteSkinServices;
class SkinPictureCache;

/// Paints a note's skin behind its content (one child laid over the whole widget) and hands
/// the skin's colours to that content. Repaints when the skin list or a picture arrives.
class PageBackground final : public QWidget {
    Q_OBJECT
public:
    PageBackground(SetNoteSkinServices& skins, SkinPictureCache* pictures, QWidget* parent = nullptr);

    void setSkin(const QString& skinId, qint64 mode);
    void setDark(bool dark);
    /// Rounds the corners (the note card clips at 8).
    void setCornerRadius(double radius);
    void setContent(QWidget* content);
    [[nodiscard]] QWidget* content() const { return _content; }
    [[nodiscard]] const SkinBackground& background() const { return _background; }
    [[nodiscard]] const NoteSkinScope& scope() const { return _background.scope; }

Q_SIGNALS:
    /// The colours for the content changed (a table inside recolours).
    void scopeChanged(const NoteSkinScope& scope);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    SetNoteSkinServices& _skins;
    QPointer<SkinPictureCache> _pictures;
    QString _skinId = QStringLiteral("0");
    qint64 _mode = 1;
    bool _dark = false;
    double _radius = 0;
    SkinBackground _background;
    QPointer<QWidget> _content;
};

}  // namespace vorlen::controls
