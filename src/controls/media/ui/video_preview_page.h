#pragma once

#include "controls/media/ui/media_player.h"
#include "editor/media_hosts.h"
#include "foundation/dialog_counter.h"
#include "models/content_bean.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vorlen::controls {

/// What a video page uses; empty entries are the program's own.
struct VideoPreviewDeps {
    /// The player of each page (`makeDefaultMediaPlayer` when empty).
    MediaPlayerFactory player;
    /// The signed address of an object key (the window's credentials when empty).
    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
    /// The window's open-dialog counter (the process's when null).
    DialogCounter* counter = nullptr;
    /// The system's handler of web addresses (http and https only reach it).
    std::function<void(const QUrl&)> openUrl;
};

/// A video played over the whole window: `VideoPreviewMacPage` for a note's video (a direct
/// web address given, the attachment's web address, a local copy, or a freshly signed address)
/// and `VideoResPreviewMacPage` for a given address. Each page counts once in the window's open
/// dialogs while it stands, whatever closes it.
class VideoPreviewPage final : public QWidget {
    Q_OBJECT

public:
    /// Opens the note page over `window`; `videoUrl` is a direct web video to play instead.
    static VideoPreviewPage* showNote(QWidget* window, const ContentBean& note, const QString& videoUrl,
                                      VideoPreviewDeps deps);
    /// Opens the address page over `window`; none for an empty address.
    static VideoPreviewPage* showAddress(QWidget* window, const QString& address, VideoPreviewDeps deps);
    ~VideoPreviewPage() override;

    [[nodiscard]] MediaPlayer* player() const { return _player.get(); }
    /// The box of the video: as wide as the window, 9/16 of that high, centred below the button.
    [[nodiscard]] QRect videoBox() const;
    [[nodiscard]] QRect closeButton() const;
    /// The page's fallback for a web address the player cannot open: close, then the note's web
    /// page in the browser when it has one.
    void playVideo();
    void closePage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { note, address };
    VideoPreviewPage(QWidget* window, Kind kind, ContentBean note, QString address, VideoPreviewDeps deps);
    QCoro::Task<> start();
    void onError(const QString& text);

    Kind _kind;
    ContentBean _note;
    QString _address;
    VideoPreviewDeps _deps;
    std::unique_ptr<MediaPlayer> _player;
    DialogCountGuard _guard;
    bool _closeHover = false;
    bool _closing = false;
};

/// The main window's `VideoPlayerHost`: the note video page over that window for a note made
/// of the single attachment.
class VideoPreviewHost final : public editor::VideoPlayerHost {
public:
    VideoPreviewHost(QWidget* window, VideoPreviewDeps deps) : _window(window), _deps(std::move(deps)) {}
    void showVideo(const Media& media) override;
    void showWebVideo(const Media& media, const QString& directUrl) override;
    [[nodiscard]] VideoPreviewPage* lastPage() const { return _last; }

private:
    QPointer<QWidget> _window;
    VideoPreviewDeps _deps;
    QPointer<VideoPreviewPage> _last;
};

}  // namespace vorlen::controls
