#pragma once

#include <QPointer>
#include <QWidget>

#include <QSet>

#include <list>
#include <memory>

#include "controls/media/media_block_deps.h"
#include "controls/media/ui/note_image_grid.h"
#include "notes/ui/card_media_blocks.h"
#include "voice/ui/voice_container_widget.h"
#include "voice/voice_note_actions.h"

namespace vorlen::notes::cards {

/// What the card's media blocks use of the window.
struct MediaCardBlocksDeps {
    controls::MediaBlockDeps media;
    /// The picture grid's preview opener, gallery source, store and signer.
    controls::NoteImageGrid::Hosts grid;
    /// 1 for lists of normal notes, 2 for the recycle bin.
    qint64 listStatus = 1;
    bool safetyBox = false;
    /// The voice body's playback records, entrance and detail opener.
    voice::ui::VoiceBodyDeps voice;
    /// The voice bodies' polish and summary, run by the blocks (none without it).
    std::optional<VoiceNoteActionsDeps> voiceActions;
};

/// The card's picture grid, video and file blocks drawn by the media blocks themselves. The
/// list paints cards, so the blocks live off screen, are rendered into the card's painter and
/// get the card's presses; only the blocks of the most recently drawn cards are kept (a picture
/// loads once while its card stays in view). The summary row's leading picture is loaded here and
/// drawn by the card; the voice body is the voice feature's, its transcript drawn by the card.
class MediaCardBlocks final : public ui::CardMediaBlocks {
public:
    /// Blocks kept alive at once: more than a window shows.
    static constexpr int kMaxLive = 24;

    explicit MediaCardBlocks(MediaCardBlocksDeps deps);
    ~MediaCardBlocks() override;

    [[nodiscard]] int height(const ContentBean& note, ui::MediaPart part, int width) const override;
    void paint(QPainter& painter, const QRect& rect, const ContentBean& note, ui::MediaPart part,
               const ThemeColors& colors) const override;
    bool press(const ContentBean& note, ui::MediaPart part, QPoint local) override;
    [[nodiscard]] std::optional<ui::CardPicture> pictureAt(const ContentBean& note, ui::MediaPart part,
                                                           QPoint local) const override;
    [[nodiscard]] QImage summaryPicture(const ContentBean& note) const override;
    [[nodiscard]] bool hidesText(const ContentBean& note) const override;
    [[nodiscard]] QWidget* liveBlock(ContentBean* note, ui::MediaPart part, QWidget* parent,
                                     std::function<void()> onSecondaryTap) override;

    /// The blocks alive now.
    [[nodiscard]] int liveBlocks() const { return int(_blocks.size()); }

private:
    struct Block {
        QString key;
        ui::MediaPart part = ui::MediaPart::pictures;
        QString signature;
        int width = 0;
        std::unique_ptr<ContentBean> note;  // the copy the block points at
        std::unique_ptr<QWidget> holder;    // gives the block its width
        QWidget* widget = nullptr;          // child of `holder`
    };
    [[nodiscard]] static bool hasBlock(ui::MediaPart part);
    Block* find(const ContentBean& note, ui::MediaPart part) const;
    Block& blockFor(const ContentBean& note, ui::MediaPart part, int width) const;
    QWidget* build(Block& block) const;
    /// The block of `part` over `note` under `parent` (the note inside the notes detail page
    /// when `inDetail`).
    QWidget* make(ContentBean* note, ui::MediaPart part, QWidget* parent, const QString& key, bool inDetail,
                  std::function<void()> onSecondaryTap) const;
    void watch(QWidget* widget) const;
    void changed() const;

    MediaCardBlocksDeps _deps;
    std::unique_ptr<VoiceNoteActions> _voiceActions;
    mutable std::list<Block> _blocks;  // most recently drawn first
    QList<QPointer<QWidget>> _live;    // the live blocks handed to widget hosts
    mutable QPointer<QWidget> _surface;
    /// Voice notes whose transcript the reader hid ("隐藏文字"), for the run.
    mutable QSet<QString> _hiddenText;
    ui::PlaceholderMediaBlocks _fallback;
};

/// The card media blocks of one window from its media deps and the picture grid's hosts.
[[nodiscard]] std::unique_ptr<ui::CardMediaBlocks> makeCardMediaBlocks(
    controls::MediaBlockDeps media, controls::NoteImageGrid::Hosts grid, voice::ui::VoiceBodyDeps voice = {},
    std::optional<VoiceNoteActionsDeps> actions = {});

}  // namespace vorlen::notes::cards
