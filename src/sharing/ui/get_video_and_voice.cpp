/*
 * Builds the dialog that collects a web link into a note, and opens it over the page's window. The
 * view gathers the link text and an optional folder and hands both to its LinkCollectionState,
 * which does the collecting and reports back through its busy signal and the accepted callback.
 * The folder is changed through setFolder() alone, so the row on screen and the state agree.
 * showLinkDialog() wires the view to its frame: the close icon rejects the dialog, an accepted
 * task accepts it.
 */
#include "sharing/ui/get_video_and_voice.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/show_base_page.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::sharing {

GetVideoAndVoice::GetVideoAndVoice(LinkCollectionState::Deps deps, LinkFolderPicker pickFolder,
                                   QWidget* parent)
    : QWidget(parent), _state(std::move(deps)), _pickFolder(std::move(pickFolder)) {
    setObjectName(QStringLiteral("getVideoAndVoice"));
    setFixedWidth(420);
    const ThemeColors& colors = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_extract_content.svg"), 18, this));
    auto* title = controls::dialog_parts::text(QStringLiteral("收藏网络链接到笔记"), 16, QFont::Bold,
                                               colors.primaryText, this);
    title->setWordWrap(false);
    header->addWidget(title, 1);
    auto* close =
        controls::dialog_parts::iconButton(QStringLiteral("assets/svg/ic_closeWindow.svg"), 14, this);
    close->setObjectName(QStringLiteral("linkDialogClose"));
    connect(close, &QPushButton::clicked, this, &GetVideoAndVoice::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    _input = new QPlainTextEdit(this);
    _input->setObjectName(QStringLiteral("linkInput"));
    _input->setPlaceholderText(QStringLiteral(
        "✏️ 请输入小红书或其他平台的网址\n"
        "🔗 支持：小红书、抖音、知乎、bilibili、微博、豆瓣、头条、快手、36氪、虎嗅网、小宇宙等"));
    const QFontMetrics fm(_input->font());
    // Room for six lines, plus the document's margin above and below and 4 spare. With a line
    // spacing of 17 and a margin of 4 that is 102 + 8 + 4 = 114.
    _input->setFixedHeight(fm.lineSpacing() * 6 + 2 * int(_input->document()->documentMargin()) + 4);
    column->addWidget(_input);

    auto* confirmRow = new QHBoxLayout();
    _confirm = new QPushButton(QStringLiteral("确定"), this);
    _confirm->setObjectName(QStringLiteral("linkConfirm"));
    _confirm->setCursor(Qt::PointingHandCursor);
    confirmRow->addWidget(_confirm, 1);
    _spinner = plainLabel(QStringLiteral("…"), this);
    _spinner->setObjectName(QStringLiteral("linkBusy"));
    _spinner->hide();
    confirmRow->addWidget(_spinner);
    column->addLayout(confirmRow);

    _folderRow = new QWidget(this);
    _folderRow->setObjectName(QStringLiteral("linkFolderRow"));
    _folderRow->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so presses on the row are picked up in eventFilter().
    _folderRow->installEventFilter(this);
    auto* folderLine = new QHBoxLayout(_folderRow);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_folder_in.svg"), 16, _folderRow));
    _folderName = plainLabel(QString(), _folderRow);
    _folderName->setObjectName(QStringLiteral("linkFolderName"));
    folderLine->addWidget(_folderName, 1);
    _folderTrailing = controls::dialog_parts::iconButton(QStringLiteral("assets/svg/icon_arrow_bottom.svg"),
                                                         14, _folderRow);
    _folderTrailing->setObjectName(QStringLiteral("linkFolderTrailing"));
    connect(_folderTrailing, &QPushButton::clicked, this, [this] {
        if (_folder) {
            setFolder(std::nullopt);
        }
    });
    folderLine->addWidget(_folderTrailing);
    column->addWidget(_folderRow);
    // Gives the row its first label and icon. It has to come after _folderName and _folderTrailing
    // are made, because setFolder() writes to both.
    setFolder(std::nullopt);
    connect(_confirm, &QPushButton::clicked, this, [this] { _state.confirm(_input->toPlainText()); });
    connect(&_state, &LinkCollectionState::busyChanged, this,
            [this] { _spinner->setVisible(_state.busy()); });
    // Runs last because it may fill _input, which must exist by then.
    checkClipboard();
}

// Keeps four things in step: the stored folder, the id in the state, the row's label and its
// trailing icon. Without a folder the id is cleared, the label turns into the prompt and the icon
// into an arrow. `folder` is moved from on the first line, so the rest reads _folder.
void GetVideoAndVoice::setFolder(std::optional<db::FolderItem> folder) {
    _folder = std::move(folder);
    _state.setFolderId(_folder ? std::optional<QString>(_folder->id) : std::nullopt);
    _folderName->setText(_folder ? _folder->name : QStringLiteral("移入文件夹"));
    const QString trailing = _folder ? QStringLiteral("assets/svg/ic_close_circle.svg")
                                     : QStringLiteral("assets/svg/icon_arrow_bottom.svg");
    _folderTrailing->setIcon(QIcon(SvgAssets::pixmap(trailing, QSize(14, 14), 2.0)));
}

bool GetVideoAndVoice::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the row counts, and only when a picker was given; otherwise
    // the event takes its normal course.
    if (watched == _folderRow && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && _pickFolder) {
        // The picker may answer after this dialog has been closed and deleted; the guarded pointer
        // then drops the answer.
        QPointer<GetVideoAndVoice> self(this);
        _pickFolder([self](const db::FolderItem& folder) {
            if (self) {
                self->setFolder(folder);
            }
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GetVideoAndVoice::checkClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard can hold no data at all, or something without text such as an image; the input
    // then keeps its placeholder.
    if (!data || !data->hasText()) {
        return;
    }
    // The text is used only if takeClipboardLink() finds a link in it, so other copied text does
    // not land in the input.
    if (const std::optional<QString> link = LinkCollectionState::takeClipboardLink(data->text())) {
        _input->setPlainText(*link);
    }
}

void LinkCollectionDialogs::showLinkDialog(std::optional<qint64> createTime,
                                           std::function<void(const ContentBean&)> saveNoteCall) {
    // Host and helper are asked for at each opening, not kept from construction. If either is
    // missing, nothing opens.
    QWidget* host = _host ? _host() : nullptr;
    GetVideoVoiceHelper* helper = _helper ? _helper() : nullptr;
    if (!host || !helper) {
        return;
    }
    LinkCollectionState::Deps deps;
    deps.helper = helper;
    deps.client = _client;
    deps.createTime = createTime;
    deps.saveNoteCall = std::move(saveNoteCall);
    auto* view = new GetVideoAndVoice(deps, _pickFolder);
    auto* frame = new controls::ShowBasePage(host->window(), view, true, false);
    // open() returns at once and no one here keeps the frame, so it deletes itself when closed.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // The accepted callback may come after the user has closed the dialog; the guarded pointer is
    // null by then and the call does nothing.
    QPointer<controls::ShowBasePage> framePtr(frame);
    QObject::connect(view, &GetVideoAndVoice::closeRequested, frame, &QDialog::reject);
    // An accepted task closes the dialog.
    view->state().setOnAccepted([framePtr] {
        if (framePtr) {
            framePtr->accept();
        }
    });
    // Shows the dialog without blocking, so the connections above must be in place first.
    frame->open();
}

}  // namespace vorlen::sharing
