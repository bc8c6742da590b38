#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "controls/media/media_block_deps.h"
#include "controls/read_only_text.h"
#include "sharing/share_page_state.h"

class QLabel;
class QVBoxLayout;

namespace vorlen {
class DioManager;
class UserAvatar;
}  // namespace vorlen
namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::controls {
class BuildText;
class FileContainerWidget;
class NoteImageGrid;
class SkinPictureCache;
class VideoContainerWidget;
}  // namespace vorlen::controls

namespace vorlen::voice::ui {
class VoiceContainerWidget;
}

namespace vorlen::sharing {

/// What the card draws of the note's media and the skins' pictures; empty entries leave the
/// pictures blank.
struct ShareCardMedia {
    controls::MediaBlockDeps blocks;
    controls::SkinPictureCache* skinPictures = nullptr;
    /// The client the avatar is signed and fetched with (none: no avatar is asked for).
    DioManager* avatarClient = nullptr;
};

/// The share picture: 375 wide, the template's gradient ground (with an inner card for a built-in
/// design, the skin's pictures behind the column for a skin), the header with the user or only
/// the time, the note's body by its type, and the product footer once the content check allowed
/// it.
class ShareCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 375;

    /// The column's width inside the card's insets.
    static constexpr int kColumnWidth = 375 - 2 * (16 + 16);

    ShareCard(SharePageState& state, std::function<QString()> userName, ShareCardMedia media = {},
              QWidget* parent = nullptr);
    ~ShareCard() override;

    /// Rebuilds from the page state (template, header, footer).
    void rebuild();
    [[nodiscard]] QWidget* footer() const { return _footer; }
    [[nodiscard]] QLabel* nameLabel() const { return _name; }
    [[nodiscard]] QLabel* timeLabel() const { return _time; }
    [[nodiscard]] controls::BuildText* body() const { return _body; }
    [[nodiscard]] QWidget* avatar() const { return _avatar; }
    /// Whether the avatar shows the failure picture (a tap signs it again).
    [[nodiscard]] bool avatarFailed() const { return _avatarFailed; }
    /// How often the avatar was asked for (its first load, a refresh, a retry).
    [[nodiscard]] int avatarLoads() const { return int(_avatarGeneration); }
    /// The note's pictures one under another, its video or its file; none when the type has none.
    [[nodiscard]] controls::NoteImageGrid* pictures() const { return _pictures; }
    [[nodiscard]] controls::VideoContainerWidget* video() const { return _video; }
    [[nodiscard]] controls::FileContainerWidget* file() const { return _file; }
    /// A voice or audio note's play bar and rows under its transcript.
    [[nodiscard]] voice::ui::VoiceContainerWidget* voice() const { return _voice; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBody();
    controls::FileContainerWidget* makeFile(const controls::MediaBlockDeps& blocks, const QColor& text);
    voice::ui::VoiceContainerWidget* makeVoice(const QColor& text);
    /// The card as high as its column.
    void fitHeight();
    /// The signed-in user's avatar into the header; `resign` signs its address again.
    void loadAvatar(bool resign);

    SharePageState& _state;
    std::function<QString()> _userName;
    ShareCardMedia _media;
    /// The note the media blocks point at (they keep a pointer).
    std::unique_ptr<ContentBean> _note;
    std::unique_ptr<editor::CachedNoteDocuments> _documents;
    controls::ReadOnlySelectionCoordinator _selection;
    QVBoxLayout* _column = nullptr;
    QWidget* _avatar = nullptr;
    std::unique_ptr<UserAvatar> _avatarSource;
    quint64 _avatarGeneration = 0;
    bool _avatarFailed = false;
    QLabel* _name = nullptr;
    QLabel* _time = nullptr;
    controls::BuildText* _body = nullptr;
    controls::NoteImageGrid* _pictures = nullptr;
    controls::VideoContainerWidget* _video = nullptr;
    controls::FileContainerWidget* _file = nullptr;
    voice::ui::VoiceContainerWidget* _voice = nullptr;
    QLabel* _place = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _footer = nullptr;
    QList<QLabel*> _texts;
};

}  // namespace vorlen::sharing
