#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "notes/cards/image_ocr_helper.h"

namespace vorlen {
class DioManager;
namespace editor {
class CustomQuillController;
class RichDocument;
}  // namespace editor
}  // namespace vorlen

namespace vorlen::notes::cards {

enum class ImageOcrTextState { extracting, extractSuccess, extractFailed };

/// The recognition panel of one image: streams the text into its editor (at most every 80 ms),
/// lets the user correct it, and hands it back: the edited operations to save or append, or the
/// text as received to copy.
class OcrPanelController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(ImageOcrTextState state READ state NOTIFY stateChanged)

public:
    static constexpr qint64 kRefreshMs = 80;
    enum class Button { save, append, copy };

    struct Deps {
        DioManager* client = nullptr;
        Clock* clock = nullptr;
        std::function<void(const QString& text)> toast;
        std::function<void(const QString& text)> copyText;
        std::function<void(const QJsonArray& ops)> onSave;
        std::function<void(const QJsonArray& ops)> onAppend;
    };
    OcrPanelController(Deps deps, QString fileId, int kind, QObject* parent = nullptr);
    ~OcrPanelController() override;

    [[nodiscard]] ImageOcrTextState state() const { return _state; }
    [[nodiscard]] bool isAi() const { return _kind == 1; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString runningText() const;
    [[nodiscard]] QString failedText() const;
    [[nodiscard]] const std::optional<QString>& receivedText() const { return _received; }
    /// The panel's editor over its document; the view shows and edits it.
    [[nodiscard]] editor::CustomQuillController& editor() const { return *_quill; }
    [[nodiscard]] editor::RichDocument& document() const { return *_document; }
    [[nodiscard]] int refreshCount() const { return _refreshes; }

    /// Runs the recognition (again after a failure; the editor keeps its text until the first refresh).
    QCoro::Task<> extractTextFromImage();
    /// A bottom button; while the text is not complete it only says to wait.
    void press(Button button);
    /// The panel is closing: no more pieces and no refresh.
    void close();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(ImageOcrTextState state);
    void onPiece(const QString& piece);
    void onDone(const std::optional<QString>& error);
    void refresh();

    Deps _deps;
    QString _fileId;
    int _kind = 0;
    ImageOcrTextState _state = ImageOcrTextState::extracting;
    std::optional<QString> _received;
    std::unique_ptr<editor::RichDocument> _document;
    std::unique_ptr<editor::CustomQuillController> _quill;
    QPointer<OcrStream> _stream;
    std::optional<Clock::TimerId> _timer;
    bool _closed = false;
    int _refreshes = 0;
};

/// The image preview's rule for the AI buttons: only images of the recognisable extensions
/// (by the path's last extension, any case).
[[nodiscard]] bool isOcrSupportedImage(const QString& path);

}  // namespace vorlen::notes::cards
