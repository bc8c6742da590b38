/*
 * Drives a panel that recognises one image and shows the growing answer in an editor.
 * extractTextFromImage() opens the stream, pieces are collected as Markdown, and a restarted timer
 * renders them once they pause. The state moves from extracting to success or failure, and the
 * buttons act only after success. close() is final: later callbacks and new runs return at once.
 */
#include "notes/cards/ocr_panel_controller.h"

#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "foundation/local_log.h"

namespace vorlen::notes::cards {

// The editor controller works on the document through a plain pointer, so the document has to
// outlive it.
OcrPanelController::OcrPanelController(Deps deps, QString fileId, int kind, QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _fileId(std::move(fileId)),
      _kind(kind),
      _document(std::make_unique<editor::RichDocument>(editor::Delta())),
      _quill(std::make_unique<editor::CustomQuillController>(_document.get(), nullptr)) {}

OcrPanelController::~OcrPanelController() {
    close();
}

QString OcrPanelController::title() const {
    return isAi() ? QStringLiteral("AI识图") : QStringLiteral("AI提文字");
}

QString OcrPanelController::runningText() const {
    return isAi() ? QStringLiteral("AI识图中...") : QStringLiteral("文字提取中...");
}

QString OcrPanelController::failedText() const {
    return isAi() ? QStringLiteral("识图失败") : QStringLiteral("提取失败");
}

void OcrPanelController::setState(ImageOcrTextState state) {
    if (_state != state) {
        _state = state;
        Q_EMIT stateChanged();
    }
}

QCoro::Task<> OcrPanelController::extractTextFromImage() {
    if (_closed || !_deps.client || !_deps.clock) {
        co_return;
    }
    // A new run replaces the old one; cancelling first keeps pieces of the earlier answer out of
    // the new text.
    if (_stream) {
        _stream->cancel();
    }
    _received.reset();
    setState(ImageOcrTextState::extracting);
    QPointer<OcrPanelController> self = this;
    QStringList files;
    files.append(_fileId);
    const OcrKind kind = isAi() ? OcrKind::describeImage : OcrKind::extractText;
    // Passing this as the context ends the request when the panel is destroyed during the wait.
    QPointer<OcrStream> stream =
        co_await ImageOcrHelper::ocrSingleStream(*_deps.client, *_deps.clock, files, kind, this);
    // The self check comes first because _closed can be read only while the object exists. close()
    // during the wait could not reach the new stream, as _stream is not set yet, so it is
    // cancelled here.
    if (!self || _closed) {
        if (stream) {
            stream->cancel();
        }
        co_return;
    }
    if (!stream) {
        setState(ImageOcrTextState::extractFailed);
        co_return;
    }
    _stream = stream;
    stream->start(
        [self](const QString& piece) {
            if (self) {
                self->onPiece(piece);
            }
        },
        [self](const std::optional<QString>& error) {
            if (self) {
                self->onDone(error);
            }
        });
}

// Success can be set while the last refresh is still pending; press() takes care of that case.
// Text received before an error is kept, but the buttons refuse it because the state is not
// success.
void OcrPanelController::onDone(const std::optional<QString>& error) {
    if (_closed) {
        return;
    }
    if (error) {
        LogUtils::e(QStringLiteral("图片文字识别失败: ") + *error);
        setState(ImageOcrTextState::extractFailed);
    } else {
        setState(ImageOcrTextState::extractSuccess);
    }
}

void OcrPanelController::onPiece(const QString& piece) {
    if (_closed) {
        return;
    }
    _received = _received.value_or(QString()) + piece;
    // Each piece restarts the wait, so a quick run of pieces costs one rendering, kRefreshMs after
    // the last of them.
    if (_timer) {
        _deps.clock->cancel(*_timer);
    }
    _timer = _deps.clock->schedule(kRefreshMs, this, [this] {
        // Cleared first, so that a set timer means text not yet rendered, which is what press()
        // relies on.
        _timer.reset();
        refresh();
    });
}

void OcrPanelController::refresh() {
    if (_closed) {
        return;
    }
    ++_refreshes;
    // The whole text is converted anew each time, because Markdown markup may be split between two
    // pieces.
    _quill->replaceAllWithMarkdownText(_received.value_or(QString()));
}

void OcrPanelController::press(Button button) {
    if (_state != ImageOcrTextState::extractSuccess) {
        if (_deps.toast) {
            _deps.toast((isAi() ? QStringLiteral("AI识图中") : QStringLiteral("提取文字中")) +
                        QStringLiteral("，请稍后重试"));
        }
        return;
    }
    if (!_received || _received->isEmpty()) {
        return;
    }
    switch (button) {
        case Button::save:
        case Button::append: {
            if (_timer) {
                // The last pieces are in the editor before its operations are handed over.
                _deps.clock->cancel(*_timer);
                _timer.reset();
                refresh();
            }
            // Saving and appending hand over the editor's rich-text operations, whereas copying
            // uses the received Markdown itself and so needs no refresh.
            const QJsonArray ops = _document->delta().toJson();
            const auto& callback = button == Button::save ? _deps.onSave : _deps.onAppend;
            if (callback) {
                callback(ops);
            }
            break;
        }
        case Button::copy:
            if (_deps.copyText) {
                _deps.copyText(*_received);
            }
            if (_deps.toast) {
                _deps.toast(QStringLiteral("复制成功"));
            }
            break;
    }
}

// Can be called repeatedly, and the destructor does so again. The flag is set first, so anything
// arriving during the clean-up finds the panel closed.
void OcrPanelController::close() {
    _closed = true;
    if (_timer && _deps.clock) {
        _deps.clock->cancel(*_timer);
        _timer.reset();
    }
    if (_stream) {
        _stream->cancel();
        _stream = nullptr;
    }
}

bool isOcrSupportedImage(const QString& path) {
    // Only the text after the last dot counts, in any case: "a/photo.JPG" gives "jpg" and is
    // accepted. Without a dot the whole string is compared, so a bare "png" passes and an empty
    // path does not.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    static const QStringList kSupported{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("heic"),
                                        QStringLiteral("tif"), QStringLiteral("tiff")};
    return kSupported.contains(ext);
}

}  // namespace vorlen::notes::cards
