#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QWidget;

namespace vorlen {

class Clock;
class RealtimeVoiceInputManager;
class WindowHubClient;
namespace notes {
class KeyValueStoreAccess;
}
namespace long_note {
class LongNoteController;
class LongNotePage;
}  // namespace long_note

/// The long-note window's process: its page in the sub-window, built from the arguments the
/// main window sent over the channel, and its closing steps (the last draft and size) before
/// the process ends.
class LongNoteWindowProcess final : public QObject {
    Q_OBJECT

public:
    /// `clock` times the page's and controller's short holds (the process clock when null).
    LongNoteWindowProcess(QWidget* window, WindowHubClient* client, Clock* clock = nullptr,
                          QObject* parent = nullptr);
    ~LongNoteWindowProcess() override;

    /// Shows the page for the window arguments.
    void start(const QJsonObject& arguments);
    /// Runs the closing steps once and sends what they wrote.
    void close();

    [[nodiscard]] long_note::LongNotePage* page() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    WindowHubClient* _client = nullptr;
    Clock* _clock = nullptr;
    std::unique_ptr<long_note::LongNoteController> _controller;
    QPointer<long_note::LongNotePage> _page;
    /// This window's upload tasks (it writes no other rows).
    QStringList _queued;
    /// The recent tags of the "#" pop-up.
    std::unique_ptr<notes::KeyValueStoreAccess> _store;
    /// The window's dictation slot.
    std::unique_ptr<RealtimeVoiceInputManager> _dictation;
};

}  // namespace vorlen
