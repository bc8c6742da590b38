#pragma once

#include "controls/media/file_block_model.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace vorlen::controls {

class VoicePlayBar;

/// The attachment of a file note (`FileContainerWidget`): type icon, name and size, and under
/// them the upload or download row with its pause/continue control. A click opens a complete
/// local copy, else downloads it (opened by itself once complete). A transcribable audio file
/// shows the file voice bar instead of the file row while the AI controls are offered.
class FileContainerWidget final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        /// A click does nothing (the list's batch selection); the pause/continue control still works.
        bool tapDisabled = false;
        std::optional<QColor> nameColor;
        std::optional<QColor> sizeColor;
        /// The notes page's current playing-time text, for the voice bar.
        QString playingTime;
    };

    FileContainerWidget(ContentBean* note, MediaBlockDeps deps, Options options, QWidget* parent = nullptr);

    /// Another note object from the host (the list refreshed the card).
    void setNote(ContentBean* note);
    void setTapDisabled(bool disabled) { _options.tapDisabled = disabled; }

    [[nodiscard]] FileBlockModel& model() { return _model; }
    /// The transfer row's status text ("上传中", "下载中", "已暂停"), empty without a row.
    [[nodiscard]] QString transferStatusText() const;
    /// The pause/continue control's text ("暂停", "继续"), empty without a row.
    [[nodiscard]] QString transferControlText() const;
    /// The pause/continue control's place in the block.
    [[nodiscard]] QRect transferControlRect() const;
    [[nodiscard]] VoicePlayBar* voiceBar() const { return _voiceBar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    [[nodiscard]] bool showsVoiceBar() const;
    [[nodiscard]] bool hasRow() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] double ratio() const;
    [[nodiscard]] int rowTop() const;

    MediaBlockDeps _deps;
    Options _options;
    FileBlockModel _model;
    VoicePlayBar* _voiceBar = nullptr;
};

}  // namespace vorlen::controls
