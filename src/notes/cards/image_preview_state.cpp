/*
 * Keeps the state behind an image preview and announces changes for the view to read again.
 * Loading an image decides whether it can be recognised, paging picks which decision counts, and
 * an open panel blocks paging, so the file it works on stays the current one. Keeping a result
 * stores it before finished is emitted.
 */
#include "notes/cards/image_preview_state.h"

#include <algorithm>

#include "notes/cards/ocr_panel_controller.h"

namespace vorlen::notes::cards {

// The start index is forced into the list: with 5 images 9 becomes 4, and an empty list gives 0.
// _current is computed from the member list, which must therefore be declared before it.
ImagePreviewState::ImagePreviewState(MediaList attachments, int startIndex, Action action, bool openAtOnce,
                                     QObject* parent)
    : QObject(parent),
      _attachments(std::move(attachments)),
      _current(std::clamp(startIndex, 0, std::max(0, int(_attachments.size()) - 1))),
      _action(action),
      _openAtOnce(openAtOnce) {
    // An entry without a value means that the image has not loaded yet.
    _enableOcr.resize(_attachments.size());
}

void ImagePreviewState::shown() {
    if (!_openAtOnce) {
        return;
    }
    if (_action == Action::aiIdentifyImage) {
        showPanel(1);
    } else if (_action == Action::aiExtractTxt) {
        showPanel(0);
    }
}

void ImagePreviewState::imageLoaded(int index) {
    if (index < 0 || index >= _enableOcr.size() || _enableOcr[index].has_value()) {
        return;
    }
    // An attachment without a path counts as unsupported.
    _enableOcr[index] = isOcrSupportedImage(_attachments[index].path.value_or(QString()));
    if (index == _current) {
        followCurrent();
    }
}

bool ImagePreviewState::pageTo(int index) {
    if (_panelShown || index < 0 || index >= _attachments.size()) {
        return false;
    }
    _current = index;
    followCurrent();
    return true;
}

void ImagePreviewState::followCurrent() {
    // An image still loading shows no buttons; imageLoaded() calls this again once its answer is
    // known.
    _aiVisible = _current < _enableOcr.size() && _enableOcr[_current].value_or(false);
    Q_EMIT changed();
}

void ImagePreviewState::showPanel(int kind) {
    // Any kind other than 1 is treated as 0.
    _panelKind = kind == 1 ? 1 : 0;
    _panelShown = true;
    Q_EMIT changed();
}

void ImagePreviewState::hidePanel() {
    _panelShown = false;
    Q_EMIT changed();
}

void ImagePreviewState::keep(const QString& action, const QJsonArray& ops) {
    _result = PreviewResult{action, ops};
    Q_EMIT finished();
}

QString ImagePreviewState::currentFileId() const {
    return _current < _attachments.size() ? _attachments[_current].id.value_or(QString()) : QString();
}

QString ImagePreviewState::counterText() const {
    return QStringLiteral("%1/%2").arg(_current + 1).arg(_attachments.size());
}

}  // namespace vorlen::notes::cards
