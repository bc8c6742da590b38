#pragma once

#include <QWidget>

#include <optional>

#include "db/folder/folder_node.h"
#include "notes/composer/composer_ports.h"
#include "sharing/link_collection_state.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vorlen::sharing {

/// Opens the folder picker; the chosen folder is handed to the callback.
using LinkFolderPicker = std::function<void(std::function<void(const db::FolderItem&)> picked)>;

/// The dialog "收藏网络链接到笔记": the link input (taking a supported link from the clipboard
/// as it opens), "确定" with its busy state, the folder row and the close icon.
class GetVideoAndVoice final : public QWidget {
    Q_OBJECT
public:
    GetVideoAndVoice(LinkCollectionState::Deps deps, LinkFolderPicker pickFolder = {},
                     QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* input() const { return _input; }
    [[nodiscard]] QPushButton* confirmButton() const { return _confirm; }
    [[nodiscard]] LinkCollectionState& state() { return _state; }
    /// The folder row (a press opens the picker), its name and its trailing icon (a press clears
    /// the chosen folder).
    [[nodiscard]] QWidget* folderRow() const { return _folderRow; }
    [[nodiscard]] QLabel* folderName() const { return _folderName; }
    [[nodiscard]] QPushButton* folderTrailing() const { return _folderTrailing; }
    [[nodiscard]] const std::optional<db::FolderItem>& chosenFolder() const { return _folder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void closeRequested();

private:
    void checkClipboard();
    void setFolder(std::optional<db::FolderItem> folder);

    LinkCollectionState _state;
    LinkFolderPicker _pickFolder;
    std::optional<db::FolderItem> _folder;
    QWidget* _folderRow = nullptr;
    QLabel* _folderName = nullptr;
    QPushButton* _folderTrailing = nullptr;
    QPlainTextEdit* _input = nullptr;
    QPushButton* _confirm = nullptr;
    QLabel* _spinner = nullptr;
};

/// Opens the link collection dialog over the notes page's window, with the page's link helper.
class LinkCollectionDialogs final : public notes::LinkCollectionDialog {
public:
    LinkCollectionDialogs(std::function<GetVideoVoiceHelper*()> helper, DioManager* client,
                          std::function<QWidget*()> host, LinkFolderPicker pickFolder = {})
        : _helper(std::move(helper)),
          _client(client),
          _host(std::move(host)),
          _pickFolder(std::move(pickFolder)) {}
    void showLinkDialog(std::optional<qint64> createTime,
                        std::function<void(const ContentBean&)> saveNoteCall) override;

private:
    std::function<GetVideoVoiceHelper*()> _helper;
    DioManager* _client;
    std::function<QWidget*()> _host;
    LinkFolderPicker _pickFolder;
};

}  // namespace vorlen::sharing
