#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "models/media.h"

namespace vorlen::notes::cards {

/// What the image preview gives back: ("add", ops) for "存入笔记", ("append", ops) for "存为追记".
struct PreviewResult {
    QString action;
    QJsonArray ops;
};

/// The image preview's state: the current image, which images may be recognised (decided once
/// each has loaded), the AI buttons, and the recognition panel (paging is off while it shows).
class ImagePreviewState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool aiButtonsVisible READ aiButtonsVisible NOTIFY changed)

public:
    enum class Action { aiIdentifyImage, aiExtractTxt, other };

    ImagePreviewState(MediaList attachments, int startIndex, Action action, bool openAtOnce,
                      QObject* parent = nullptr);

    /// After the first frame: opens the panel for the action when asked to, whatever the image.
    void shown();
    /// The image at `index` finished loading.
    void imageLoaded(int index);
    /// The reader paged; refused while the panel shows. False when refused.
    bool pageTo(int index);
    void showPanel(int kind);
    void hidePanel();
    /// "存入笔记" / "存为追记" of the panel: the dialog closes with the result.
    void keep(const QString& action, const QJsonArray& ops);

    [[nodiscard]] int currentIndex() const { return _current; }
    [[nodiscard]] bool panelShown() const { return _panelShown; }
    [[nodiscard]] int panelKind() const { return _panelKind; }
    [[nodiscard]] bool aiButtonsVisible() const { return !_panelShown && _aiVisible; }
    [[nodiscard]] QString currentFileId() const;
    [[nodiscard]] const std::optional<PreviewResult>& result() const { return _result; }
    [[nodiscard]] QString counterText() const;

Q_SIGNALS:
    void changed();
    void finished();

private:
    void followCurrent();

    MediaList _attachments;
    int _current = 0;
    Action _action;
    bool _openAtOnce = false;
    bool _panelShown = false;
    int _panelKind = 0;
    bool _aiVisible = false;
    QList<std::optional<bool>> _enableOcr;
    std::optional<PreviewResult> _result;
};

}  // namespace vorlen::notes::cards
