/*
 * Lets the user start a note import and follow its records, from the source cards and the upload
 * dialog to a table of running and finished imports. The page owns the ImportController; the
 * dialog hands it chosen or dropped files, and its changed signal makes the list rebuild all its
 * rows. Rows for local uploads hold a cell that follows the UploadManager on its own and reports a
 * failure back to the controller. Since rebuilt rows are deleted late, callbacks and lookups must
 * allow for old rows that still exist.
 */
#include "settings/ui/import_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/ui/show_base_page.h"
#include "controls/ui/title_widget.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "settings/import_controller.h"
#include "transfer/transfer_task.h"
#include "transfer/upload_manager.h"

namespace vorlen::settings::ui {

namespace {

constexpr qint64 kStillRunningBytes = 100;

/// A disabled source's logo: the picture at 40 % opacity.
QPixmap dimmed(const QPixmap& picture) {
    // The copy has the same pixel size and device ratio, so a dimmed logo takes the same room as a
    // full one. It is cleared first because a new pixmap's content is undefined, and that would
    // show through the faded picture.
    QPixmap out(picture.size());
    out.setDevicePixelRatio(picture.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.4);
    p.drawPixmap(0, 0, picture);
    return out;
}

// The name is UTF-8 and is read with fromUtf8, while the asset path is plain ASCII. Enabled
// decides the logo's opacity, the text colour, the chip's caption and cursor, and whether a click
// does anything.
struct Source {
    const char* name;
    const char* logo;
    bool enabled;
};
// The page's loop runs over exactly four entries, so its bound has to change together with this
// table.
constexpr Source kSources[] = {
    {"flomo", "assets/import/ic_flomo_logo.png", true},
    {"Markdown", "assets/import/ic_markdown.png", false},
    {"印象笔记", "assets/import/ic_yinxiang_logo.png", false},
    {"notion", "assets/import/ic_notion_logo.png", false},
};

QString colour(const QColor& c) {
    return QStringLiteral("color:%1;").arg(Theme::css(c));
}

// Builds one row of equal columns. A given middle or last widget replaces the text of its column
// and becomes the row's child through the layout; otherwise a label is made. QStringList::value
// gives an empty string for a missing index, which is why an upload row can pass its name alone.
// The object name on the labels matters, as rowTexts collects the texts by it.
QWidget* threeColumns(const QStringList& cells, QWidget* middle, QWidget* last, bool shaded,
                      QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("importRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    if (shaded) {
        row->setStyleSheet(QStringLiteral("#importRow{background:%1;}")
                               .arg(Theme::css(Theme::current().colors.fieldBackground)));
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    QLabel* first = plainLabel(cells.value(0), row);
    first->setObjectName(QStringLiteral("importCell"));
    // The small minimum lets a long name be cut by the column instead of widening the row.
    first->setMinimumWidth(10);
    layout->addWidget(first, 1);
    if (!middle) {
        middle = plainLabel(cells.value(1), row);
        middle->setObjectName(QStringLiteral("importCell"));
    }
    layout->addWidget(middle, 1);
    if (!last) {
        last = plainLabel(cells.value(2), row);
        last->setObjectName(QStringLiteral("importCell"));
    }
    layout->addWidget(last, 1);
    return row;
}

// Gives an empty name a placeholder and returns any other name in full; nothing is shortened here.
QString elided(const QString& name) {
    return name.isEmpty() ? QStringLiteral("未知文件") : name;
}

}  // namespace

// The item's own failed state is checked first and wins over the task, so a failed item offers
// deletion even beside a completed task. An item without a task shows a failure without the delete
// button, as does a task in a status not named below.
UploadCell uploadCellOf(const ImportListItem& item, const std::optional<UploadTask>& task) {
    if (item.uploadState() == FileUploadStatus::UPLOAD_FAILED) {
        return UploadCell::failedWithDelete;
    }
    if (!task) {
        return UploadCell::failed;
    }
    switch (task->status) {
        case UploadStatus::paused:
            return UploadCell::failedWithDelete;
        case UploadStatus::uploading:
            return UploadCell::uploading;
        case UploadStatus::completed:
            return UploadCell::completed;
        default:
            return UploadCell::failed;
    }
}

UploadTask storedTaskAsShown(const UploadTask& stored) {
    // Used for tasks that are stored but not in memory. A stored task that says uploading with
    // progress 5000 is shown as paused, which uploadCellOf turns into a failure with a delete
    // button. With progress of exactly 100 it stays uploading, since the test is strictly greater.
    // Only the returned copy changes; neither the store nor the item is touched.
    if (stored.status == UploadStatus::uploading && stored.progress > kStillRunningBytes) {
        UploadTask::Changes paused;
        paused.status = UploadStatus::paused;
        return stored.copyWith(paused);
    }
    return stored;
}

UploadProgressWidget::UploadProgressWidget(ImportListItem item, UploadManager* uploads,
                                           std::function<void(const QString&)> remove,
                                           std::function<void(const ImportListItem&)> markFailed,
                                           QWidget* parent)
    : QWidget(parent),
      _item(std::move(item)),
      _uploads(uploads),
      _remove(std::move(remove)),
      _markFailed(std::move(markFailed)) {
    setObjectName(QStringLiteral("uploadProgress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _label = plainLabel(this);
    row->addWidget(_label);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    _bar = bar;
    row->addWidget(_bar, 1);
    _delete = new QPushButton(this);
    _delete->setObjectName(QStringLiteral("uploadDelete"));
    _delete->setFlat(true);
    _delete->setCursor(Qt::PointingHandCursor);
    _delete->setIcon(QIcon(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_delete.svg"), QSize(16, 16), devicePixelRatioF())));
    _delete->setFixedSize(22, 22);
    row->addWidget(_delete);
    connect(_delete, &QPushButton::clicked, this, [this] {
        if (_remove) {
            _remove(_item.fileId.value_or(QString()));
        }
    });
    // Gives the cell a defined look before any task is known; initUploadTask then replaces it if
    // it finds one.
    show(std::nullopt);
    initUploadTask();
}

UploadProgressWidget::~UploadProgressWidget() {
    disconnect(_subscription);
}

void UploadProgressWidget::initUploadTask() {
    // Without a manager, or for an item that is not uploading, there is nothing to follow. The
    // look then comes from the item alone: a failed one gets the delete button, any other a plain
    // failure.
    if (!_uploads || _item.uploadState() != FileUploadStatus::UPLOADING) {
        show(std::nullopt);
        return;
    }
    const QString id = _item.fileId.value_or(QString());
    // The subscription comes before the state is read, so no event falls between the two. A task
    // in memory is preferred because it holds the live progress; the stored one is only the
    // fallback and passes through storedTaskAsShown first.
    _subscription = _uploads->streamOfId(id, this, [this](const UploadTask& task) { onUploadEvent(task); });
    if (const std::optional<UploadTask> running = _uploads->taskInMemory(id)) {
        show(running);
        return;
    }
    const std::optional<UploadTask> stored = _uploads->getTaskById(id);
    show(stored ? std::optional<UploadTask>(storedTaskAsShown(*stored)) : std::nullopt);
}

void UploadProgressWidget::onUploadEvent(const UploadTask& task) {
    if (task.id != _item.fileId.value_or(QString())) {
        return;
    }
    // The upload manager pauses a transfer on an error.
    if (task.status == UploadStatus::paused && _item.uploadState() != FileUploadStatus::UPLOAD_FAILED) {
        // The cell's own copy is marked before the callback, so repeated paused events report the
        // failure once. If the callback leads to a rebuild of the list, this cell is only
        // scheduled for deletion, and the show() below still works on a living object.
        _item.uploadStatus = FileUploadStatus::UPLOAD_FAILED;
        if (_markFailed) {
            _markFailed(_item);
        }
    }
    show(task);
}

void UploadProgressWidget::show(const std::optional<UploadTask>& task) {
    // The single place where the cell's state, label and buttons change together. The uploading
    // branch may dereference the task because uploadCellOf returns uploading only when there is
    // one.
    _cell = uploadCellOf(_item, task);
    const Theme& theme = Theme::current();
    _bar->setVisible(_cell == UploadCell::uploading);
    _delete->setVisible(_cell == UploadCell::failedWithDelete);
    switch (_cell) {
        case UploadCell::failedWithDelete:
            _label->setText(QStringLiteral("上传失败"));
            _label->setStyleSheet(colour(theme.colors.dangerRed));
            break;
        case UploadCell::uploading: {
            _label->setText(QStringLiteral("上传中"));
            _label->setStyleSheet(colour(theme.colors.primaryText));
            // A transfer of 250 out of 1000 gives 0.25 and the bar value 250, as the bar's range
            // is 0 to 1000. A total of zero counts as no progress instead of dividing by it, and
            // the clamp holds progress beyond the total at a full bar.
            const double fraction = task->total > 0 ? double(task->progress) / double(task->total) : 0.0;
            static_cast<QProgressBar*>(_bar)->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
            break;
        }
        case UploadCell::completed:
            _label->setText(_item.fileSizeFormatted());
            _label->setStyleSheet(colour(theme.colors.primaryText));
            break;
        case UploadCell::failed:
            _label->setText(QStringLiteral("上传失败"));
            _label->setStyleSheet(colour(theme.colors.primaryText));
            break;
    }
}

QString UploadProgressWidget::text() const {
    return _label->text();
}

ImportListWidget::ImportListWidget(ImportController& controller, UploadManager* uploads, QWidget* parent)
    : QWidget(parent), _controller(controller), _uploads(uploads) {
    setObjectName(QStringLiteral("importList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(QStringLiteral("导入记录"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* tabs = new QHBoxLayout();
    _importingTab = new QPushButton(QStringLiteral("导入中"), this);
    _completedTab = new QPushButton(QStringLiteral("已完成"), this);
    for (QPushButton* b : {_importingTab, _completedTab}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(b);
    }
    tabs->addStretch(1);
    column->addLayout(tabs);
    // The tabs only tell the controller which one is wanted. Their colours and the rows follow
    // when it emits changed, so rebuild remains the one place that draws the state.
    connect(_importingTab, &QPushButton::clicked, this,
            [this] { _controller.switchTab(ImportTab::importing); });
    connect(_completedTab, &QPushButton::clicked, this,
            [this] { _controller.switchTab(ImportTab::completed); });
    _rows = new QWidget(this);
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    column->addWidget(_rows);
    column->addStretch(1);
    connect(&_controller, &ImportController::changed, this, &ImportListWidget::rebuild);
    rebuild();
}

QPushButton* ImportListWidget::tabButton(ImportTab tab) const {
    return tab == ImportTab::importing ? _importingTab : _completedTab;
}

void ImportListWidget::rebuild() {
    // The old rows are hidden at once because deleteLater leaves them as children until the event
    // loop runs, and they would otherwise stay visible under the new ones. Deleting them directly
    // could destroy a cell whose button or upload event caused this rebuild.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Theme& theme = Theme::current();
    const bool importing = _controller.tab() == ImportTab::importing;
    _importingTab->setStyleSheet(colour(importing ? theme.colors.brandGreen : theme.colors.secondaryText));
    _completedTab->setStyleSheet(colour(importing ? theme.colors.secondaryText : theme.colors.brandGreen));
    const QStringList header =
        importing ? ImportController::importingHeader() : ImportController::completedHeader();
    _rowsLayout->addWidget(threeColumns(header, nullptr, nullptr, false, _rows));
    const QList<ImportListItem>& local = _controller.localUploads();
    const QList<ImportListItem> tasks =
        importing ? _controller.importingTasks() : _controller.completedTasks().data;
    // One counter runs through both loops, so the stripes continue from the uploads into the
    // tasks: two uploads take 0 and 1, and the first task gets 2 and is unshaded. A skipped task
    // does not advance it.
    int shaded = 0;
    if (importing) {
        // A cell can outlive the controller: the page's members are destroyed before its child
        // widgets, and old rows wait for deferred deletion. The guarded pointer turns a late
        // callback into nothing.
        QPointer<ImportController> c(&_controller);
        for (const ImportListItem& item : local) {
            auto* cell = new UploadProgressWidget(
                item, _uploads,
                [c](const QString& fileId) {
                    if (c) {
                        c->deleteFailedUploadFile(fileId);
                    }
                },
                [c](const ImportListItem& failed) {
                    if (c) {
                        c->updateImportLogStatus(failed);
                    }
                },
                _rows);
            const bool failed = item.uploadState() == FileUploadStatus::UPLOAD_FAILED;
            QLabel* status =
                plainLabel(failed ? QStringLiteral("上传失败") : QStringLiteral("请稍等"), _rows);
            status->setObjectName(QStringLiteral("importCell"));
            status->setStyleSheet(colour(failed ? theme.colors.dangerRed : theme.colors.brandGreen));
            _rowsLayout->addWidget(threeColumns({elided(item.name.value_or(QString()))}, cell, status,
                                                shaded++ % 2 == 1, _rows));
        }
    }
    for (const ImportListItem& task : tasks) {
        // Skipped on this tab only; the completed tab shows its tasks whatever their status.
        if (importing && task.status == 2) {
            continue;
        }
        QWidget* last = nullptr;
        if (importing) {
            auto* bar = new QProgressBar(_rows);
            bar->setObjectName(QStringLiteral("importProgress"));
            bar->setRange(0, 1000);
            bar->setTextVisible(false);
            bar->setMaximumHeight(6);
            bar->setValue(int(task.importProgress() * 1000));
            last = bar;
        }
        // On the completed tab last is null, so the creation time fills the third column. On the
        // importing tab the bar takes that place and the third string goes unused.
        _rowsLayout->addWidget(threeColumns({elided(task.name.value_or(QString())), task.fileSizeFormatted(),
                                             task.createdAt.value_or(QString())},
                                            nullptr, last, shaded++ % 2 == 1, _rows));
    }
    if (tasks.isEmpty() && local.isEmpty()) {
        QLabel* empty =
            plainLabel(importing ? QStringLiteral("暂无导入任务") : QStringLiteral("暂无导入历史"), _rows);
        empty->setObjectName(QStringLiteral("importCell"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(colour(theme.colors.tertiaryText));
        _rowsLayout->addWidget(empty);
    }
    if (!importing) {
        QLabel* hint = plainLabel(
            QStringLiteral("笔记导入完成后，若数量显示不同步，可点击Vorlen首页顶部刷新按钮手动同步"), _rows);
        hint->setObjectName(QStringLiteral("importCell"));
        hint->setWordWrap(true);
        hint->setStyleSheet(colour(theme.colors.tertiaryText));
        _rowsLayout->addWidget(hint);
    }
}

QList<UploadProgressWidget*> ImportListWidget::uploadCells() const {
    QList<UploadProgressWidget*> out;
    for (UploadProgressWidget* w : _rows->findChildren<UploadProgressWidget*>()) {
        // Rows of an earlier rebuild are still found until they are deleted. They were hidden
        // there, so a hidden cell or a hidden row marks one to leave out.
        if (!w->isHidden() && !w->parentWidget()->isHidden()) {
            out << w;
        }
    }
    return out;
}

// Gives each row as one string, such as "a.zip|上传中|请稍等" for a running upload. It walks the layout,
// which holds current rows only, and reads the direct children in the order they were added. A
// progress bar adds no text, so a running import yields just its name and size.
QStringList ImportListWidget::rowTexts() const {
    QStringList out;
    for (int i = 0; i < _rowsLayout->count(); ++i) {
        QWidget* row = _rowsLayout->itemAt(i)->widget();
        if (!row) {
            continue;
        }
        QStringList cells;
        for (QObject* child : row->children()) {
            if (auto* label = qobject_cast<QLabel*>(child); label && label->objectName() == "importCell") {
                cells << label->text();
            } else if (auto* cell = qobject_cast<UploadProgressWidget*>(child)) {
                cells << cell->text();
            }
        }
        // The empty notice and the hint are labels placed straight into the layout, with no row
        // around them.
        if (auto* label = qobject_cast<QLabel*>(row)) {
            cells << label->text();
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

ImportPage::ImportPage(std::unique_ptr<ImportController> controller, UploadManager* uploads,
                       std::function<void()> back, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller)) {
    setObjectName(QStringLiteral("importPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->addWidget(new controls::TitleWidget(QStringLiteral("导入笔记"), std::move(back), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* innerColumn = new QVBoxLayout(inner);
    auto* grid = new QGridLayout();
    const Theme& theme = Theme::current();
    for (int i = 0; i < 4; ++i) {
        const Source& s = kSources[i];
        auto* card = new QWidget(inner);
        card->setObjectName(QStringLiteral("importSource"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#importSource{background:%1;border-radius:8px;}")
                                .arg(Theme::css(theme.colors.surface)));
        card->setFixedSize(260, 64);
        auto* row = new QHBoxLayout(card);
        QLabel* logo = plainLabel(card);
        logo->setObjectName(QStringLiteral("importLogo"));
        QPixmap pixmap = SvgAssets::pixmap(QString::fromLatin1(s.logo), QSize(32, 32), devicePixelRatioF());
        logo->setPixmap(s.enabled ? pixmap : dimmed(pixmap));
        row->addWidget(logo);
        QLabel* name = plainLabel(QString::fromUtf8(s.name), card);
        name->setStyleSheet(colour(s.enabled ? theme.colors.primaryText : theme.colors.tertiaryText));
        row->addWidget(name, 1);
        auto* chip = new QPushButton(s.enabled ? QStringLiteral("导入") : QStringLiteral("敬请期待"), card);
        chip->setObjectName(QStringLiteral("importChip:") + QString::fromUtf8(s.name));
        chip->setCursor(s.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        row->addWidget(chip);
        // A source that is not enabled keeps a clickable button but gets no connection, so
        // pressing it has no effect.
        if (s.enabled) {
            connect(chip, &QPushButton::clicked, this, [this] {
                showImportDataDialog();
                SendPointManager::sendPointActionType(PointActionType::importNoteSettingButtonClick);
            });
        }
        // Two cards to a line: index 3 lands in row 1, column 1.
        grid->addWidget(card, i / 2, i % 2);
    }
    innerColumn->addLayout(grid);
    innerColumn->addSpacing(16);
    _list = new ImportListWidget(*_controller, uploads, inner);
    innerColumn->addWidget(_list, 1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    // Comes last, when the list is already connected to changed, so whatever the controller
    // reports while starting reaches the rows.
    _controller->onInit();
}

ImportPage::~ImportPage() {
    // Runs in the destructor's body, while the controller and the list both still exist; the
    // controller is destroyed right after it and the child widgets later.
    _controller->onClose();
}

QPushButton* ImportPage::sourceChip(const QString& name) const {
    return findChild<QPushButton*>(QStringLiteral("importChip:") + name);
}

void ImportPage::showImportDataDialog() {
    auto* content = new ImportDialog(*_controller);
    // The frame belongs to the window, not to this page, and deletes itself on closing, so no
    // pointer to it is kept.
    auto* frame = new controls::ShowBasePage(window(), content, true, true);
    frame->setObjectName(QStringLiteral("importDialogFrame"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not outlive the page whose controller it calls.
    connect(this, &QObject::destroyed, frame, &QWidget::close);
    frame->open();
}

QSize ShowBigImage::shownSize(const QSize& own, const QSize& room) {
    // A picture without a known size is treated as a square of kStepPicture, and without a room
    // the picture's size is returned as it is. For a picture of 1000 × 500 in a room of 800 × 800
    // the result is 800 × 400. A small picture that would fit is still enlarged, as it would
    // otherwise look no bigger than in the dialog.
    const QSize picture = own.isEmpty() ? QSize(kStepPicture, kStepPicture) : own;
    if (room.isEmpty()) {
        return picture;
    }
    // Its own size when the window holds it and it is larger than in the dialog; else as large
    // as the window holds, its sides in their own proportion.
    const bool small = std::max(picture.width(), picture.height()) <= kStepPicture;
    if (!small && picture.width() <= room.width() && picture.height() <= room.height()) {
        return picture;
    }
    return picture.scaled(room, Qt::KeepAspectRatio);
}

ShowBigImage::ShowBigImage(const QString& asset, const QSize& room, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("showBigImage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* picture = plainLabel(this);
    picture->setObjectName(QStringLiteral("bigImage"));
    picture->setPixmap(
        SvgAssets::pixmap(asset, shownSize(SvgAssets::naturalSize(asset), room), devicePixelRatioF()));
    column->addWidget(picture);
}

QDialog* ShowBigImage::show(QWidget* window, const QString& asset) {
    // The window's room around the frame's close button and a margin to tap outside.
    const QSize room = window ? (window->size() - QSize(2 * kWindowMargin, 2 * kWindowMargin))
                                    .expandedTo(QSize(kStepPicture, kStepPicture))
                              : QSize();
    auto* frame = new controls::ShowBasePage(window, new ShowBigImage(asset, room), true, true);
    frame->setObjectName(QStringLiteral("showBigImageFrame"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->open();
    // The frame deletes itself when closed, so a caller may use the pointer only until then.
    return frame;
}

ImportDialog::ImportDialog(ImportController& controller, QWidget* parent)
    : QWidget(parent), _controller(&controller) {
    setObjectName(QStringLiteral("importDialog"));
    setFixedSize(480, 549);
    // An opaque card over the scrim: the page under it does not show through the text.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#importDialog{background:%1;border-radius:8px;}")
                      .arg(Theme::css(Theme::current().colors.surface)));
    auto* column = new QVBoxLayout(this);
    QLabel* title = plainLabel(QStringLiteral("从flomo导入笔记"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    column->addWidget(title);
    auto* steps = new QHBoxLayout();
    const std::pair<const char*, const char*> shown[] = {
        {"1.在flomo桌面端中点击菜单->点击账号详情->点击导出", "assets/import/ic_flomo_import_cue_step_1.png"},
        {"2.按需求选择导出方式", "assets/import/ic_flomo_import_cue_step_2.png"},
    };
    for (const auto& [text, picture] : shown) {
        auto* step = new QVBoxLayout();
        QLabel* label = plainLabel(QString::fromUtf8(text), this);
        label->setWordWrap(true);
        step->addWidget(label);
        QLabel* image = plainLabel(this);
        image->setObjectName(QStringLiteral("importStepPicture"));
        // The click handler in eventFilter reads the path back from this property to know which
        // picture to enlarge.
        image->setProperty("asset", QString::fromLatin1(picture));
        image->setCursor(Qt::PointingHandCursor);
        // The picture in its own proportion inside the step's square.
        const QString asset = QString::fromLatin1(picture);
        QSize own = SvgAssets::naturalSize(asset);
        own = own.isEmpty() ? QSize(ShowBigImage::kStepPicture, ShowBigImage::kStepPicture)
                            : own.scaled(QSize(ShowBigImage::kStepPicture, ShowBigImage::kStepPicture),
                                         Qt::KeepAspectRatio);
        image->setPixmap(SvgAssets::pixmap(asset, own, devicePixelRatioF()));
        // A label has no click signal, so the dialog watches its events. The list tells
        // eventFilter which labels are step pictures.
        image->installEventFilter(this);
        _pictures << image;
        step->addWidget(image);
        steps->addLayout(step);
    }
    column->addLayout(steps);
    QLabel* third = plainLabel(
        QStringLiteral("3.将从flomo中导出的zip文件在此处上传。（Vorlen将自动过滤已导入的笔记）"), this);
    third->setWordWrap(true);
    column->addWidget(third);
    _zone = new QWidget(this);
    _zone->setObjectName(QStringLiteral("importDropZone"));
    _zone->setAttribute(Qt::WA_StyledBackground);
    // Without this Qt delivers no drag or drop events to the zone, and the filter installed below
    // would see only mouse events.
    _zone->setAcceptDrops(true);
    _zone->setCursor(Qt::PointingHandCursor);
    _zone->setStyleSheet(QStringLiteral("#importDropZone{border:1px dashed %1;border-radius:8px;}")
                             .arg(Theme::css(Theme::current().colors.divider)));
    auto* zoneColumn = new QVBoxLayout(_zone);
    QLabel* icon = plainLabel(_zone);
    icon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/import/ic_import_upload.svg"), QSize(40, 40),
                                      devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(icon);
    // Our own text only: the two ways in the brand colour.
    const QString brand = Theme::current().colors.brandGreen.name();
    QLabel* prompt =
        richLabel(QStringLiteral("<span style=\"color:%1\">拖拽上传</span> 或 "
                                 "<span style=\"color:%1\">点击选择文件</span><br>支持上传.zip格式文件")
                      .arg(brand),
                  _zone);
    prompt->setObjectName(QStringLiteral("importDropPrompt"));
    prompt->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(prompt);
    _zone->installEventFilter(this);
    column->addWidget(_zone, 1);
}

bool ImportDialog::eventFilter(QObject* watched, QEvent* event) {
    // Pictures are handled before the zone. Returning true consumes the release, so it does not
    // travel on to the widgets beneath; everything not handled goes to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* picture = qobject_cast<QLabel*>(watched); picture && _pictures.contains(picture)) {
            ShowBigImage::show(window(), picture->property("asset").toString());
            return true;
        }
    }
    if (watched != _zone) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (_controller) {
                _controller->selectFile();
            }
            return true;
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // The drop arrives only if the drag was accepted on entering. Here it is enough that
            // the data holds URLs; which of them are usable is decided on the drop.
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                // Only local files have a path to hand over. A drop of two files and a web address
                // passes on two paths; a drop of web addresses alone calls neither the controller
                // nor the action log. The file type is not checked here.
                if (url.isLocalFile()) {
                    paths << url.toLocalFile();
                }
            }
            drop->acceptProposedAction();
            if (_controller && !paths.isEmpty()) {
                _controller->handleDroppedFiles(paths);
                SendPointManager::sendPointActionType(PointActionType::importNoteFlomoUploadButtonClick);
            }
            return true;
        }
        default:
            return QWidget::eventFilter(watched, event);
    }
}

}  // namespace vorlen::settings::ui
