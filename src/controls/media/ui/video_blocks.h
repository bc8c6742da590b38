#pragma once

#include "controls/media/file_block_model.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorlen::controls {

class AiStatusControl;
class MediaImageWidget;

/// The play mark or the round upload control laid over a video thumbnail: the play mark once
/// the note's video is uploaded; while it uploads or waits, nothing without a task and the
/// progress ring (pause or continue on a click) with one, whatever the task's status.
class VideoUploadOverlay final : public QWidget {
    Q_OBJECT

public:
    VideoUploadOverlay(FileBlockModel* model, QWidget* parent = nullptr);

    enum class View { none, playMark, ring };
    [[nodiscard]] View view() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<FileBlockModel> _model;
};

/// A video's thumbnail: its local thumbnail file, else a still frame of the stored video from
/// the storage's snapshot service, else nothing; the upload overlay centred on it. A right
/// click calls the secondary tap and opens nothing.
class VideoThumbnail final : public QWidget {
    Q_OBJECT

public:
    VideoThumbnail(FileBlockModel* model, MediaBlockDeps deps, std::optional<QSize> size,
                   std::function<void(bool)> onLoad, std::function<void()> onSecondaryTap,
                   QWidget* parent = nullptr);

    enum class Source { none, localFile, localFailed, remote };
    [[nodiscard]] Source source() const { return _source; }
    [[nodiscard]] MediaImageWidget* remote() const { return _remote; }
    [[nodiscard]] VideoUploadOverlay* overlay() const { return _overlay; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Source _source = Source::none;
    QImage _local;
    QSize _box;
    MediaImageWidget* _remote = nullptr;
    VideoUploadOverlay* _overlay = nullptr;
    std::function<void()> _onSecondaryTap;
};

/// The compact row of a media attachment: `BuildVideoWidget` for a transcribable video note
/// (thumbnail, name, size and duration, the AI status column when it applies) and
/// `BuildAiExtractAVWidget` for a video collected from a link (the grid's thumbnail, the
/// duration, the status column always).
class MediaNoteRow final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { videoNote, linkMedia };

    /// `thumbnail` is the leading control (owned by the row); `playable` and `openPreview` are
    /// the video block's (unused by the link row, whose thumbnail handles its own taps).
    MediaNoteRow(Kind kind, ContentBean* note, AiParseNotifier* notifier, QWidget* thumbnail,
                 MediaBlockDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString factsText() const;
    [[nodiscard]] AiStatusControl* statusColumn() const { return _status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Kind _kind;
    ContentBean* _note = nullptr;
    QWidget* _thumbnail = nullptr;
    AiStatusControl* _status = nullptr;
};

/// The video attachment of a video note (`VideoContainerWidget`): the thumbnail with its play
/// mark or upload control, opening the note's video page on a click; a transcribable video,
/// while the AI controls are offered, as the video note row.
class VideoContainerWidget final : public QWidget {
    Q_OBJECT

public:
    VideoContainerWidget(ContentBean* note, MediaBlockDeps deps, std::function<void()> onSecondaryTap = {},
                         QWidget* parent = nullptr);

    void setNote(ContentBean* note);
    [[nodiscard]] bool videoOk() const { return _videoOk; }
    [[nodiscard]] bool noMedia() const { return _noMedia; }
    [[nodiscard]] FileBlockModel& model() { return _model; }
    [[nodiscard]] VideoThumbnail* thumbnail() const { return _thumbnail; }
    [[nodiscard]] MediaNoteRow* row() const { return _row; }
    /// The click: the video page when the thumbnail is fine, else the toast "视频出错".
    void openPreview();
    QSize sizeHint() const override;

private:
    void rebuild();

    MediaBlockDeps _deps;
    std::function<void()> _onSecondaryTap;
    FileBlockModel _model;
    bool _videoOk = true;
    bool _noMedia = false;
    VideoThumbnail* _thumbnail = nullptr;
    MediaNoteRow* _row = nullptr;
};

}  // namespace vorlen::controls
