/*
 * Shows a note's pictures one at a time in a modal dialog, with an optional AI text panel beside
 * them. `ImagePreviewState` holds the current index, the panel's visibility and the result; the
 * paging and AI controls only change that state. Its `changed` signal runs `sync()`, which brings
 * the widgets in line with it, and its `finished` signal accepts the dialog.
 * `showOcrPreviewImageDialog()` wraps all this in a coroutine that returns the kept result, or
 * nothing when the dialog was rejected.
 */
#include "notes/ui/image_ocr_preview_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "controls/media/ui/media_image_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/ocr_panel_controller.h"
#include "notes/ui/ocr_panel_view.h"

namespace vorlen::notes::ui {

namespace {

constexpr int kRadius = 8;
constexpr int kButtonHeight = 32;

// The radius of 16 is half of `kButtonHeight`, which makes the ends round; the two must change
// together. The theme's colours are read once, at creation.
QPushButton* chip(const QString& text, const QString& name, QWidget* parent) {
    const ThemeColors& c = Theme::current().colors;
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(kButtonHeight);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:16px;"
                                    "padding:0 14px;}")
                         .arg(Theme::css(c.onDark), Theme::css(c.loadingBox)));
    return b;
}

/// A chip holding the picture `asset` in the chips' light ink.
QPushButton* iconChip(const QString& asset, const QString& name, QWidget* parent) {
    QPushButton* b = chip(QString(), name, parent);
    b->setIcon(QIcon(SvgAssets::pixmap(asset, QSize(16, 16), 2.0, Theme::current().colors.onDark)));
    b->setIconSize(QSize(16, 16));
    return b;
}

}  // namespace

ImageOcrPreviewPage::ImageOcrPreviewPage(MediaList attachments, int startIndex,
                                         cards::ImagePreviewState::Action action, bool openAtOnce,
                                         ImageOcrPreviewDeps deps, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      _attachments(std::move(attachments)),
      _deps(std::move(deps)),
      _state(std::make_unique<cards::ImagePreviewState>(_attachments, startIndex, action, openAtOnce)) {
    setObjectName(QStringLiteral("imageOcrPreview"));
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    const ThemeColors& c = Theme::current().colors;

    _counter = plainLabel(this);
    _counter->setObjectName(QStringLiteral("previewCounter"));
    _counter->setAlignment(Qt::AlignCenter);
    _counter->setStyleSheet(
        QStringLiteral("QLabel{color:%1;background:%2;border-radius:10px;padding:2px 10px;}")
            .arg(Theme::css(c.onDark), Theme::css(c.loadingBox)));
    _close = iconChip(QStringLiteral("assets/svg/ic_closeWindow.svg"), QStringLiteral("previewClose"), this);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    _identify = chip(QStringLiteral("AI识图"), QStringLiteral("previewAiIdentify"), this);
    connect(_identify, &QPushButton::clicked, this, [this] { _state->showPanel(1); });
    _extract = chip(QStringLiteral("AI提文字"), QStringLiteral("previewAiExtract"), this);
    connect(_extract, &QPushButton::clicked, this, [this] { _state->showPanel(0); });
    _save = chip(QStringLiteral("下载"), QStringLiteral("previewSave"), this);
    connect(_save, &QPushButton::clicked, this, [this] {
        const int i = _state->currentIndex();
        // The index check covers an empty list, where index 0 is already out of range. A picture
        // without a path is not offered to the callback.
        if (_deps.saveImage && i < _attachments.size() &&
            !_attachments[i].path.value_or(QString()).isEmpty()) {
            _deps.saveImage(_attachments[i]);
        }
    });
    _previous =
        iconChip(QStringLiteral("assets/svg/ic_arrowLeft.svg"), QStringLiteral("previewPrevious"), this);
    connect(_previous, &QPushButton::clicked, this, [this] { _state->pageTo(_state->currentIndex() - 1); });
    _next = iconChip(QStringLiteral("assets/ic_arrow_forward.svg"), QStringLiteral("previewNext"), this);
    connect(_next, &QPushButton::clicked, this, [this] { _state->pageTo(_state->currentIndex() + 1); });

    connect(_state.get(), &cards::ImagePreviewState::changed, this, &ImageOcrPreviewPage::sync);
    connect(_state.get(), &cards::ImagePreviewState::finished, this, &QDialog::accept);
    // Covering the parent's whole window lets the scrim dim all of it.
    if (parent && parent->window()) {
        setGeometry(parent->window()->geometry());
    } else {
        resize(1000, 700);
    }
    // The state was made before the connections, so its starting values have to be applied by hand
    // once.
    sync();
}

ImageOcrPreviewPage::~ImageOcrPreviewPage() {
    // Done while `_state` still exists, because the panel controller's callbacks hold a plain
    // pointer to it.
    closePanel();
}

QCoro::Task<std::optional<cards::PreviewResult>> ImageOcrPreviewPage::showOcrPreviewImageDialog(
    QWidget* window, MediaList attachments, int startIndex, bool openAtOnce,
    cards::ImagePreviewState::Action action, ImageOcrPreviewDeps deps) {
    QPointer<ImageOcrPreviewPage> page = new ImageOcrPreviewPage(std::move(attachments), startIndex, action,
                                                                 openAtOnce, std::move(deps), window);
    // The result is read after the dialog has closed, so closing must not delete the page. It is
    // deleted explicitly below.
    page->setAttribute(Qt::WA_DeleteOnClose, false);
    page->open();
    auto finished = qCoro(page.data(), &QDialog::finished);
    co_await finished;
    // The window is the page's parent and may have taken the page with it.
    if (!page) {
        co_return std::nullopt;
    }
    // Closing with the close button, Escape or a press outside rejects, and then even operations
    // already kept in the state are not returned.
    std::optional<cards::PreviewResult> result =
        page->result() == QDialog::Accepted ? page->state().result() : std::nullopt;
    page->deleteLater();
    co_return result;
}

QRect ImageOcrPreviewPage::box() const {
    return rect().adjusted(kBoxInset, kBoxInset, -kBoxInset, -kBoxInset);
}

// The panel never takes more than half of the box: in a box 600 wide it gets 300 at most, and the
// picture keeps the rest.
QRect ImageOcrPreviewPage::imageArea() const {
    const QRect b = box();
    const int panel = _state->panelShown() ? std::min(kPanelWidth, b.width() / 2) : 0;
    return b.adjusted(0, 0, -panel, 0);
}

// Safe to run on every change, since the panel and the picture are touched only when they differ
// from the state. Opening the panel, for example, resizes the picture but does not load it again.
void ImageOcrPreviewPage::sync() {
    const bool panelShown = _state->panelShown();
    const bool several = _attachments.size() > 1;
    _counter->setText(_state->counterText());
    _counter->adjustSize();
    // The panel brings its own way to close, so the preview's close, save and paging buttons make
    // room for it.
    _close->setVisible(!panelShown);
    _identify->setVisible(_state->aiButtonsVisible());
    _extract->setVisible(_state->aiButtonsVisible());
    _save->setVisible(!panelShown && bool(_deps.saveImage));
    _previous->setVisible(!panelShown && several);
    _next->setVisible(!panelShown && several);
    if (panelShown && !_panelView) {
        openPanel();
    } else if (!panelShown && _panelView) {
        closePanel();
    }
    if (_imageIndex != _state->currentIndex()) {
        showImage();
    }
    layoutChildren();
    update();
}

void ImageOcrPreviewPage::showImage() {
    // Recorded even when the index is out of range, so that `sync()` does not come back here on
    // each change.
    _imageIndex = _state->currentIndex();
    delete _image;
    _image = nullptr;
    if (_imageIndex >= _attachments.size()) {
        return;
    }
    controls::MediaImageWidget::Options options;
    options.fit = controls::MediaImageFit::contain;
    // Captured by value: a late size report then names the picture it belongs to, not the one
    // shown by that time.
    const int index = _imageIndex;
    QPointer<ImageOcrPreviewPage> self(this);
    // Decided once the picture reports its size: an image that never loads offers no AI buttons.
    options.onSize = [self, index](QSize) {
        if (self) {
            self->_state->imageLoaded(index);
        }
    };
    _image = new controls::MediaImageWidget(_deps.images, _attachments[index], std::move(options), this);
    _image->setObjectName(QStringLiteral("previewImage"));
    _image->installEventFilter(this);
    // A child added to a visible parent stays hidden until shown. It is then lowered, or it would
    // cover the buttons made before it.
    _image->show();
    _image->lower();
}

// Builds a controller and its view for the current picture and starts the extraction. What the
// user saves or appends goes to the state as "add" or "append" together with the operations.
void ImageOcrPreviewPage::openPanel() {
    cards::OcrPanelController::Deps d;
    d.client = _deps.client;
    d.clock = _deps.clock;
    d.toast = _deps.toast;
    d.copyText = _deps.copyText;
    cards::ImagePreviewState* state = _state.get();
    d.onSave = [state](const QJsonArray& ops) { state->keep(QStringLiteral("add"), ops); };
    d.onAppend = [state](const QJsonArray& ops) { state->keep(QStringLiteral("append"), ops); };
    auto* controller = new cards::OcrPanelController(d, _state->currentFileId(), _state->panelKind());
    _panelView = new OcrPanelView(
        *controller, [state] { state->hidePanel(); }, this);
    _panelView->setObjectName(QStringLiteral("previewOcrPanel"));
    // The controller goes with its view, after the editor that shows its document.
    controller->setParent(_panelView);
    _panelView->show();
    // Started last: `_panelView` is set by now, so a `sync()` caused by the extraction does not
    // open a second panel.
    controller->extractTextFromImage();
}

void ImageOcrPreviewPage::closePanel() {
    if (!_panelView) {
        return;
    }
    // Found as a direct child because `openPanel()` made the view its parent; no separate pointer
    // to it is kept.
    if (auto* controller =
            _panelView->findChild<cards::OcrPanelController*>(QString(), Qt::FindDirectChildrenOnly)) {
        controller->close();
    }
    // It may be its own close button's click that closes it.
    _panelView->hide();
    _panelView->deleteLater();
    // Cleared at once, so a new panel can open while the old view still waits for its deletion.
    _panelView = nullptr;
}

void ImageOcrPreviewPage::layoutChildren() {
    const QRect area = imageArea();
    if (_image) {
        _image->setGeometry(area);
    }
    if (_panelView) {
        const QRect b = box();
        // `right()` is the last pixel inside a QRect. For a box from x 40 to 1039 with a panel of
        // 400, the picture ends at 639 and the panel takes 640 to 1039, with no gap or overlap.
        _panelView->setGeometry(QRect(area.right() + 1, b.top(), b.right() - area.right(), b.height()));
    }
    _counter->move(area.center().x() - _counter->width() / 2, area.top() + 12);
    _close->move(area.left() + 12, area.top() + 12);
    // Laid out from the right edge leftwards, with gaps of 8, and hidden buttons take no room.
    // With the area's right edge at 1000 and a save button 60 wide, that button starts at 928 and
    // the next one ends at 920.
    int x = area.right() - 12;
    for (QPushButton* b : {_save, _extract, _identify}) {
        // The first layout runs in the constructor, when nothing is visible yet;
        // `isVisibleTo(this)` tells which buttons will be once the page shows.
        if (b->isVisible() || b->isVisibleTo(this)) {
            b->adjustSize();
            x -= b->width();
            b->move(x, area.bottom() - 12 - kButtonHeight);
            x -= 8;
        }
    }
    _previous->adjustSize();
    _next->adjustSize();
    _previous->move(area.left() + 12, area.center().y() - kButtonHeight / 2);
    _next->move(area.right() - 12 - _next->width(), area.center().y() - kButtonHeight / 2);
}

// The picture widget lies over the area and receives presses before the page does, so the filter
// is needed besides `mousePressEvent()`.
bool ImageOcrPreviewPage::eventFilter(QObject* watched, QEvent* event) {
    // While the panel shows, a tap on the image only hides it.
    if (watched == _image && event->type() == QEvent::MouseButtonPress && _state->panelShown()) {
        _state->hidePanel();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ImageOcrPreviewPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // No range check here: Left on the first picture passes -1 to `pageTo()`.
        _state->pageTo(_state->currentIndex() + (event->key() == Qt::Key_Left ? -1 : 1));
        return;
    }
    // The base class handles the other keys, Escape among them, which rejects the dialog.
    QDialog::keyPressEvent(event);
}

void ImageOcrPreviewPage::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!box().contains(at)) {
        reject();
        return;
    }
    // Reached for presses in the image area that no child took, for example when there is no
    // picture.
    if (_state->panelShown() && imageArea().contains(at)) {
        _state->hidePanel();
        return;
    }
    QDialog::mousePressEvent(event);
}

void ImageOcrPreviewPage::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The scrim is partly see-through only because the constructor made the background
    // translucent. The black box goes over it and fills the space a contained picture leaves free.
    p.fillRect(rect(), c.dialogScrim);
    QPainterPath path;
    path.addRoundedRect(QRectF(box()), kRadius, kRadius);
    p.fillPath(path, c.black);
}

void ImageOcrPreviewPage::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutChildren();
}

void ImageOcrPreviewPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!_shownOnce) {
        // A dialog can be shown again, after being hidden for instance, but the state is told only
        // the first time.
        _shownOnce = true;
        QPointer<ImageOcrPreviewPage> self(this);
        // Queued, so the state reacts after `open()` has returned and the coroutine has begun to
        // wait for `finished`.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    self->_state->shown();
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace vorlen::notes::ui
