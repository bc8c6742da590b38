/*
 * Shows a modal box for adding an append record to a note or editing an existing one. The
 * constructor picks the mode once, by whether an append bean was given: either _append with
 * _editor or _edit with _panel is set, and the other pair stays null. A preview of the parent note
 * stands above the editor, and its tag links select a tag and close the box. Key presses on the
 * editor view pass through eventFilter first, which picks out pasted image files. The close
 * button, a send and a tag tap all close through done().
 */
#include "notes/composer/append/ui/append_record_dialog_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "editor/ui/my_quill_editor.h"
#include "foundation/dialog_counter.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/media_files.h"
#include "notes/composer/smart_media_controller.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

// Covers only what the deps supply; the caller adds its own choices, as the dialog does with
// closeOnSend and autoFocus. The media callback runs on each call, and without it args.media keeps
// its default.
AppendRecordEditArgs appendEditArgs(const AppendRecordDialogDeps& deps) {
    AppendRecordEditArgs args;
    args.pickMedia = deps.pickMedia;
    args.sendKey = deps.sendKey;
    args.tagInput = deps.tagInput;
    args.dictation = deps.dictation;
    if (deps.media) {
        args.media = deps.media();
    }
    return args;
}

namespace {

/// The parent's text as the preview shows it: tags are links named "tag:" + the tag's name.
QString previewHtml(const ContentBean& note) {
    // Embeds are skipped and text is escaped, so characters such as < in a note show as typed
    // instead of becoming markup.
    QString out;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        if (item.isEmbed()) {
            continue;
        }
        const QString text = item.insert.value_or(QString());
        if (item.attributes.type == ElementType::tag) {
            QString name = text.trimmed();
            if (name.startsWith(QLatin1Char('#'))) {
                name.remove(0, 1);
            }
            // A tag item "#work " becomes a link to "tag:work" that still shows "#work ". Both
            // values go in with one arg() call on purpose: a name like "a/b" is encoded as
            // "a%2Fb", and a second chained call would take that %2 for a placeholder.
            out += QStringLiteral("<a href=\"tag:%1\">%2</a>")
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), text.toHtmlEscaped());
        } else {
            out += text.toHtmlEscaped();
        }
    }
    // Trimming comes before the line breaks are converted; afterwards, leading and trailing ones
    // would be <br> tags that trimmed() does not remove.
    return out.trimmed().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

}  // namespace

// Gives local time without zero padding, for example "2024/3/5 9:7:2". A missing time gives an
// empty string, while 0 is a real value and shows the epoch.
QString AppendRecordDialogWidget::previewTime(std::optional<qint64> seconds) {
    if (!seconds) {
        return {};
    }
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*seconds);
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute())
        .arg(t.time().second());
}

AppendRecordDialogWidget::AppendRecordDialogWidget(ContentBean note, std::optional<ContentBean> appendBean,
                                                   AppendRecordDialogDeps deps, QWidget* parent)
    : QDialog(parent), _note(std::move(note)), _appendBean(std::move(appendBean)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("appendRecordDialog"));
    setModal(true);
    _counted = std::make_unique<DialogCountGuard>(_deps.dialogs);
    const auto& colors = Theme::current().colors;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors.fieldBackground);
    setPalette(pal);
    const int available =
        parent ? parent->width() : (screen() ? screen()->availableGeometry().width() : 1280);
    // The limit is 70 percent of the parent's width but at least 600: a parent of 1000 gives 700,
    // one of 800 gives 600. For a parent of 500 the limit is still 600, and the resize below
    // brings the box down to 500.
    setMaximumWidth(std::max(int(available * 0.7), 600));
    // The box takes its limit, and the window's own width still bounds it.
    resize(std::min(maximumWidth(), available), height());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    _title = plainLabel(title(), this);
    _title->setObjectName(QStringLiteral("appendRecordTitle"));
    titleRow->addWidget(_title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("appendRecordClose"));
    close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    close->setIconSize(QSize(14, 14));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    // Calls done() directly because reject() is overridden to do nothing.
    connect(close, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    column->addSpacing(16);
    if (!_note.isContentEmpty()) {
        _preview = richLabel(
            previewTime(_note.create_time).toHtmlEscaped() + QStringLiteral("<br>") + previewHtml(_note),
            this);
        _preview->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(_preview, &QLabel::linkActivated, this, &AppendRecordDialogWidget::onTagTap);
        _preview->setObjectName(QStringLiteral("appendRecordParent"));
        _preview->setWordWrap(true);
        _preview->setMaximumHeight(80);
        _preview->setAutoFillBackground(true);
        QPalette pp = _preview->palette();
        pp.setColor(QPalette::Window, colors.placeholderFill);
        _preview->setPalette(pp);
        column->addWidget(_preview);
        column->addSpacing(16);
    }

    // This choice also decides where pasteImages sends files, so exactly one of the two
    // controllers may be set. Each branch links its controller's or widget's closeRequested to
    // accept(), which ends in done().
    if (!_appendBean) {
        _append = std::make_unique<AppendRecordEditController>(_note, _deps.append);
        _append->onInit();
        AppendRecordEditArgs args = appendEditArgs(_deps);
        args.closeOnSend = true;
        args.autoFocus = true;
        _editor = new AppendRecordEditWidget(_append.get(), args, this);
        connect(_editor, &AppendRecordEditWidget::closeRequested, this, &QDialog::accept);
        // The filter sits on the editor view itself so that the paste key is seen before the
        // editor acts on it.
        _editor->editorView()->installEventFilter(this);
        column->addWidget(_editor, 1);
    } else {
        EditContentOptions options;
        options.isAppend = true;
        options.closeOnSave = true;
        _edit = std::make_unique<EditContentController>(_deps.edit, options);
        _edit->initData(*_appendBean);
        connect(_edit.get(), &EditContentController::closeRequested, this, &QDialog::accept);
        EditContentArgs args;
        args.isAppend = true;
        // The panel's cancel does nothing here: the dialog's close button closes it.
        args.onCancel = [] {};
        args.pickPictures = _deps.pickMedia;
        args.tagInput = _deps.tagInput;
        args.dictation = _deps.dictation;
        if (_deps.media) {
            args.media = _deps.media();
        }
        args.images = _deps.images;
        _panel = new EditContent(_edit.get(), args, this);
        const int screenHeight = screen() ? screen()->availableGeometry().height() : 800;
        // The panel takes half the available screen height, for example 540 of 1080, or 400 when
        // no screen is known.
        _panel->setFixedHeight(screenHeight / 2);
        _panel->editorView()->installEventFilter(this);
        column->addSpacing(8);
        column->addWidget(_panel, 1);
        column->addSpacing(8);
    }
    // The dialog also filters its own events, so a paste key that reaches it rather than the
    // editor is handled the same way.
    installEventFilter(this);
}

// The explicit deletes are needed because QWidget's destructor removes child widgets only after
// the members are destroyed, and the views would then outlive _append and _edit. _edit is handed
// over instead of being destroyed here.
AppendRecordDialogWidget::~AppendRecordDialogWidget() {
    // The views go before the controllers they show.
    delete _editor;
    _editor = nullptr;
    delete _panel;
    _panel = nullptr;
    // The dialog closes as saving starts: the edit's request and settling outlive it.
    EditContentController::releaseWhenSaved(std::move(_edit));
}

// QDialog sends Escape and window close requests here, so the empty body swallows both. Code that
// means to close the box has to call done() or accept().
void AppendRecordDialogWidget::reject() {
    // Escape and a tap outside leave it open: only the close button or a send closes it.
}

// accept() also arrives here, since QDialog routes it through this virtual method. _counted is
// created in the constructor and must exist before any close.
void AppendRecordDialogWidget::done(int result) {
    // Uncounted as soon as it closes, whatever closed it; the object may live on.
    _counted->release();
    QDialog::done(result);
}

// Reverses the link made in previewHtml: "tag:" is cut off as four characters and the rest is
// percent-decoded. The first page tag with that exact name is selected; if none matches, the box
// stays open and nothing changes.
void AppendRecordDialogWidget::onTagTap(const QString& link) {
    if (!link.startsWith(QLatin1String("tag:")) || !_deps.append.mainVM) {
        return;
    }
    const QString name = QUrl::fromPercentEncoding(link.mid(4).toLatin1());
    for (const TagList& tag : _deps.append.mainVM->pageTagList()) {
        if (tag.name.value_or(QString()) == name) {
            _deps.append.mainVM->tagSelect(tag);
            done(QDialog::Accepted);
            return;
        }
    }
}

QString AppendRecordDialogWidget::title() const {
    return _appendBean ? QStringLiteral("编辑追记") : QStringLiteral("追加笔记");
}

void AppendRecordDialogWidget::showEvent(QShowEvent* event) {
    _counted->shown(this);
    QDialog::showEvent(event);
}

// Expects local image paths, as eventFilter collects them, and skips empty ones. When adding a
// record, the files go in singly so that the limit is checked before each, and paths beyond it are
// dropped without a message. When editing, each path goes to copyImg with no check here.
void AppendRecordDialogWidget::pasteImages(const QStringList& paths) {
    for (const QString& path : paths) {
        if (path.isEmpty()) {
            continue;
        }
        if (_append) {
            if (_append->imagesPath().size() < EditContentController::kMaxPasted) {
                const QStringList one{path};
                _append->imageController().addMediaFiles(one);
            }
        } else if (_edit) {
            _edit->copyImg(path);
        }
    }
}

// Handles only a paste key with local image files on the clipboard. Text, or picture data without
// file URLs, goes on to the editor's normal paste.
bool AppendRecordDialogWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            QStringList images;
            if (data && data->hasUrls()) {
                for (const QUrl& url : data->urls()) {
                    if (url.isLocalFile() && media_files::isImage(url.toLocalFile())) {
                        images.append(url.toLocalFile());
                    }
                }
            }
            // One image is enough to take over the whole paste. With a photo and a text file on
            // the clipboard, the photo is added, the text file is ignored, and returning true
            // keeps the editor from pasting as well.
            if (!images.isEmpty()) {
                pasteImages(images);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vorlen::notes
