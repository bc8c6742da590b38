#pragma once

#include <QWidget>

#include <optional>

#include "notes/composer/composer_ports.h"
#include "sharing/link_collection_state.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vorlen::sharing {

/// The dialog "收藏网络链接到笔记": the link input (taking a supported link from the clipboard
/// as it opens), "确定" with its busy state, and the close icon.
class GetVideoAndVoice final : public QWidget {
    Q_OBJECT
public:
    GetVideoAndVoice(LinkCollectionState::Deps deps, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* input() const { return _input; }
    [[nodiscard]] QPushButton* confirmButton() const { return _confirm; }
    [[nodiscard]] LinkCollectionState& state() { return _state; }

Q_SIGNALS:
    void closeRequested();

private:
    void checkClipboard();

    LinkCollectionState _state;
    QPlainTextEdit* _input = nullptr;
    QPushButton* _confirm = nullptr;
    QLabel* _spinner = nullptr;
};

/// Opens the link collection dialog over the notes page's window, with the page's link helper.
class LinkCollectionDialogs final : public notes::LinkCollectionDialog {
public:
    LinkCollectionDialogs(std::function<GetVideoVoiceHelper*()> helper, DioManager* client,
                          std::function<QWidget*()> host)
        : _helper(std::move(helper)), _client(client), _host(std::move(host)) {}
    void showLinkDialog(std::optional<qint64> createTime,
                        std::function<void(const ContentBean&)> saveNoteCall) override;

private:
    std::function<GetVideoVoiceHelper*()> _helper;
    DioManager* _client;
    std::function<QWidget*()> _host;
};

}  // namespace vorlen::sharing
