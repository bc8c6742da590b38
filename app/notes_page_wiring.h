#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "controls/clipboard_image_paster.h"
#include "editor/media_hosts.h"
#include "models/content_bean.h"
#include "models/theme_cover.h"
#include "notes/composer/dictation_binding.h"
#include "notes/operations/note_action_ports.h"

class QWidget;

namespace vorlen {
class AfterFirstPaint;
class AudioStateDispatch;
class AssistantHosts;
class AppShell;
class ConnectionSync;
class HostChannel;
class MultiWindowManager;

namespace sharing {
class GetVideoVoiceHelper;
}

namespace controls {
class MediaImageSource;
class PreviewNotesSource;
}  // namespace controls

namespace notes {
class SafetyBoxPort;
class ContentBottomController;
class VideoFrameExtractor;
class ContentController;
class ContentListController;
namespace cards {
class CardOperations;
class ThemeSource;
}  // namespace cards
namespace ui {
class CardMediaBlocks;
class ContentPage;
}  // namespace ui
}  // namespace notes

/// What the cards' media blocks take from the page they are drawn in (it outlives them).
struct CardMediaPageHosts {
    /// Where the page stands: a filtered list's picture gallery holds only its own pictures.
    controls::PreviewNotesSource* previewNotes = nullptr;
    /// The bars of a transcribable audio file play it through the page.
    std::function<void(const ContentBean& note, qint64 seconds)> playVoice;
    /// Shows a note whose voice body changed it (polish, summary) in the page's list.
    std::function<void(const ContentBean& note)> refreshNote;
};

/// What the notes page takes from features wired elsewhere; every field may stay empty.
struct NotesPageExtras {
    /// The cards' actions (menu, retry, open); without them the cards' actions do nothing.
    std::function<notes::cards::CardOperations*(notes::ContentController&)> cardOperations;
    /// The cards' media blocks of one page (it owns them); grey placeholders without them.
    std::function<std::unique_ptr<notes::ui::CardMediaBlocks>(const CardMediaPageHosts& page)> mediaBlocks;
    /// When set, the page shows the stored notes first and starts its sockets and pulls after
    /// the window's first paint; without it they start with the page.
    AfterFirstPaint* afterFirstPaint = nullptr;
    /// The image preview window and the video player the page's editors open (asked when an
    /// editor opens); the editors open no preview without it.
    std::function<editor::MediaHosts()> editorMedia;
    /// The window's playback records by audio id (asked when a play bar is made); the bars show
    /// no play state without it.
    std::function<AudioStateDispatch*()> playback;
    /// The storage's pictures of the editors' uploaded tiles; they stay blank without it.
    controls::MediaImageSource* editorImages = nullptr;
    /// The first frame of a video picked in the composer, the append editor or the inline edit
    /// panel; a picked video is refused without it.
    notes::VideoFrameExtractor* videoFrames = nullptr;
    /// The open image preview window's id: the composer takes its copy and save requests only
    /// from that window (none are taken without it).
    std::function<std::optional<qint64>()> previewWindowId;
    /// The bytes of a remote picture the preview window asks to copy or save (local pictures
    /// are read without it).
    std::function<QCoro::Task<std::optional<QByteArray>>(QString url, QString imageId)> fetchImage;
    /// Answers the mini input window through the window channel (its note search stays
    /// unanswered without it).
    std::function<void(const QString& action, const QJsonObject& data)> answerMiniWindow;
    /// The host's list of files on the clipboard; without it a Ctrl+V in the notes area takes
    /// only the clipboard's bitmap.
    controls::ClipboardFileSource* clipboardFiles = nullptr;
    /// The themes of the cards' theme icons and the icon's tap; no icon is drawn without them.
    notes::cards::ThemeSource* themes = nullptr;
    std::function<void(const ThemeCover&)> openTheme;
    /// The last step of each notes pull (the themes' pull and the shelf's reload).
    std::function<void()> pullDiscovery;
    /// Opens the long-note window for a note (none: a new one), offering its draft first; the
    /// composer's "图文混排" and the cards' "longNoteWindow" are hidden or do nothing without it.
    std::function<void(std::optional<ContentBean> note, bool isSafetyBox)> openLongNote;
    /// The composer's "录音总结": the microphone checks and the recording page; the button is
    /// hidden without it.
    std::function<void()> openRecording;
    /// The same for a host that takes the saved recording its own way (the theme page's
    /// composer: the note joins the theme); without it such hosts use `openRecording`.
    std::function<void(std::function<void(const ContentBean&)> saveNoteCall)> openRecordingFor;
    /// The safety box as the note operations use it ("笔记加密", the vault moves); those do
    /// nothing without it.
    notes::SafetyBoxPort* safetyBox = nullptr;
    std::function<void(QObject* context, std::function<void(bool)> changed)> watchRecording;
    /// Dictation into the composer, the inline edit panel and the append dialog; their
    /// dictation buttons are left out without it.
    notes::DictationFactory dictation;
};

/// The host channel's "readFileFromClipboard" as the notes area's paste source.
class HostClipboardFiles final : public controls::ClipboardFileSource {
public:
    explicit HostClipboardFiles(HostChannel& host) : _host(host) {}
    QCoro::Task<std::optional<QVariant>> readFileFromClipboard() override;

private:
    HostChannel& _host;
};

/// The objects of one shown notes page (they live as long as its widget).
struct NotesPageParts {
    notes::ui::ContentPage* page = nullptr;
    notes::ContentController* controller = nullptr;
    notes::ContentBottomController* composer = nullptr;
    ConnectionSync* catchUp = nullptr;
    /// What the cards' menus run (the list's operations).
    notes::cards::CardOperations* operations = nullptr;
    /// The window's assistants (the notes page's panel and the note details' chats).
    AssistantHosts* assistants = nullptr;
};

/// Builds the notes page of the signed-in window from the shell's session services: the page
/// controller (registered in the session), the left panel, the painted list, the composer and
/// the one catch-up after each sync connection. `parent` owns the result.
[[nodiscard]] QWidget* buildNotesPage(AppShell& shell, QWidget* parent, const NotesPageExtras& extras = {});

/// The parts of a page `buildNotesPage` made; empty parts for any other widget.
[[nodiscard]] NotesPageParts notesPageParts(QWidget* page);

/// Installs the notes page as the home tab of `shell`.
void installNotesPage(AppShell& shell, NotesPageExtras extras = {});
/// Ctrl+V's pictures on a page of notes: files of the user's image folder, a refusal shown as a
/// warning.
controls::ClipboardImagePaster::Deps pastedPictureDeps(controls::ClipboardFileSource* files);

/// The notes page's card actions (its menu ports, picture preview and note detail) carried out
/// for the list of another page: each dialog stands over `area`, and an action that shows its
/// steps on a list shows them on `list`. Actions do nothing once the notes page is gone.
class NotesPageAreaPorts final : public notes::NoteActionPorts, public notes::ImagePreviewPort {
public:
    /// `notesPage` finds the window's notes page (a widget `buildNotesPage` made) at each action.
    NotesPageAreaPorts(std::function<QWidget*()> notesPage, QWidget* area);
    ~NotesPageAreaPorts() override;

    void setList(notes::ContentListController* list);

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;
    QCoro::Task<std::optional<notes::AiImageResult>> showOcrPreview(ContentBean note, int startIndex,
                                                                    bool openAtOnce, QString event) override;
    /// The note's detail over `area`, as a card tap on the notes page opens it.
    void openDetail(const ContentBean& note);
    /// The parent's detail opened at one of its append records.
    void openRecordDetail(const ContentBean& parent, const ContentBean& record);
    /// The append dialog with one of the parent's records, over `area`.
    void editAppendRecord(const ContentBean& parent, const ContentBean& record);

private:
    class Scope;
    std::function<QWidget*()> _notesPage;
    QPointer<QWidget> _area;
    QPointer<notes::ContentListController> _list;
};

/// The link helper of the window's notes page (`notesPage` as `buildNotesPage` made it), or null:
/// the link collection of other pages' composers submits through it.
[[nodiscard]] sharing::GetVideoVoiceHelper* notesPageLinkHelper(QWidget* notesPage);

/// A stored object's address signed for download: through the window's picture source when
/// there is one, else the process's storage credentials.
QCoro::Task<std::optional<QString>> signStoragePath(QPointer<controls::MediaImageSource> images,
                                                    QString path);

/// The notes page's answers to the other windows (the mini input window's note search) go out
/// through `windows`, which outlives every page built with `extras`.
void answerWindowsThrough(NotesPageExtras& extras, MultiWindowManager& windows);

}  // namespace vorlen
