/*
 * Paints a note's skin behind one content widget and keeps the resolved look in step with its
 * inputs. The skin id, the mode, the dark flag and the skin list's change signal all lead to
 * rebuild(), which resolves the background again, announces changed colours and schedules a
 * repaint. An arriving picture or a new radius only repaints, as neither enters the resolve.
 */
#include "controls/ui/page_background.h"

#include <QPainter>
#include <QPainterPath>

#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/skin_background_painter.h"

namespace vorlen::controls {

PageBackground::PageBackground(SetNoteSkinServices& skins, SkinPictureCache* pictures, QWidget* parent)
    : QWidget(parent), _skins(skins), _pictures(pictures) {
    connect(&_skins, &SetNoteSkinServices::skinCacheNotifierChanged, this, &PageBackground::rebuild);
    if (_pictures) {
        connect(_pictures, &SkinPictureCache::pictureReady, this, qOverload<>(&QWidget::update));
    }
    rebuild();
}

void PageBackground::setSkin(const QString& skinId, qint64 mode) {
    if (_skinId == skinId && _mode == mode) {
        return;
    }
    _skinId = skinId;
    _mode = mode;
    rebuild();
}

void PageBackground::setDark(bool dark) {
    if (_dark != dark) {
        _dark = dark;
        rebuild();
    }
}

void PageBackground::setCornerRadius(double radius) {
    _radius = radius;
    update();
}

void PageBackground::setContent(QWidget* content) {
    _content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
}

void PageBackground::rebuild() {
    // Copied before the resolve overwrites _background, since the comparison below needs the
    // earlier scope.
    const NoteSkinScope old = _background.scope;
    // The first look-up may fill the cache and raise the notifier: that rebuilds once more.
    _background = skin_background::resolve(_skins, _skinId, _mode, _dark);
    if (_background.scope.updateShouldNotify(old)) {
        Q_EMIT scopeChanged(_background.scope);
    }
    // Runs whatever the scope comparison says, as that one only decides whether the content is
    // told.
    update();
}

void PageBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of 0 sets no clip, so the skin reaches the square corners.
    if (_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
    }
    paintSkinBackground(p, QRectF(rect()), _background, _pictures);
}

void PageBackground::resizeEvent(QResizeEvent*) {
    if (_content) {
        _content->setGeometry(rect());
    }
}

}  // namespace vorlen::controls
