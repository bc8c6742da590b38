#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "settings/import_models.h"

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorlen {
class ImportController;
class UploadManager;
struct UploadTask;
}  // namespace vorlen

namespace vorlen::settings::ui {

/// What a local upload's progress cell shows.
enum class UploadCell { failedWithDelete, uploading, completed, failed };
/// The cell of `item` for its transfer `task` (none: the transfer is unknown).
[[nodiscard]] UploadCell uploadCellOf(const ImportListItem& item, const std::optional<UploadTask>& task);
/// A stored transfer read after a restart: one left uploading with more than 100 bytes sent is
/// no longer running and reads as paused.
[[nodiscard]] UploadTask storedTaskAsShown(const UploadTask& stored);

/// The progress cell of one local upload: it follows the upload manager's events for it while
/// shown; after a restart it shows the stored transfer.
class UploadProgressWidget final : public QWidget {
    Q_OBJECT

public:
    UploadProgressWidget(ImportListItem item, UploadManager* uploads,
                         std::function<void(const QString&)> remove,
                         std::function<void(const ImportListItem&)> markFailed, QWidget* parent = nullptr);
    ~UploadProgressWidget() override;

    [[nodiscard]] UploadCell cell() const { return _cell; }
    [[nodiscard]] QPushButton* deleteButton() const { return _delete; }
    [[nodiscard]] QString text() const;

private:
    void initUploadTask();
    void onUploadEvent(const UploadTask& task);
    void show(const std::optional<UploadTask>& task);

    ImportListItem _item;
    UploadManager* _uploads = nullptr;
    std::function<void(const QString&)> _remove;
    std::function<void(const ImportListItem&)> _markFailed;
    UploadCell _cell = UploadCell::failed;
    QLabel* _label = nullptr;
    QPushButton* _delete = nullptr;
    QWidget* _bar = nullptr;
    QMetaObject::Connection _subscription;
};

/// The record of imports: the tabs "导入中" (local uploads, then the running tasks) and "已完成".
class ImportListWidget final : public QWidget {
    Q_OBJECT

public:
    ImportListWidget(ImportController& controller, UploadManager* uploads, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* tabButton(ImportTab tab) const;
    /// The progress cells of the local uploads shown now.
    [[nodiscard]] QList<UploadProgressWidget*> uploadCells() const;
    /// The texts of the rows shown now, one line per row with its cells joined by "|".
    [[nodiscard]] QStringList rowTexts() const;

private:
    void rebuild();

    ImportController& _controller;
    UploadManager* _uploads = nullptr;
    QPushButton* _importingTab = nullptr;
    QPushButton* _completedTab = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
};

/// The import page: the title bar "导入笔记", the four sources and the record of imports. Its
/// controller lives as long as the page.
class ImportPage final : public QWidget {
    Q_OBJECT

public:
    ImportPage(std::unique_ptr<ImportController> controller, UploadManager* uploads,
               std::function<void()> back, QWidget* parent = nullptr);
    ~ImportPage() override;

    [[nodiscard]] ImportController& controller() const { return *_controller; }
    [[nodiscard]] QPushButton* sourceChip(const QString& name) const;
    [[nodiscard]] ImportListWidget* list() const { return _list; }

private:
    void showImportDataDialog();

    std::unique_ptr<ImportController> _controller;
    ImportListWidget* _list = nullptr;
};

/// One of the dialog's explanatory pictures large, over the window; a tap outside closes it.
class ShowBigImage final : public QWidget {
    Q_OBJECT

public:
    /// The side of the square a step picture is drawn in, in the dialog.
    static constexpr int kStepPicture = 200;
    /// The room kept free on each side of the window: the frame's close button and a place to
    /// tap outside.
    static constexpr int kWindowMargin = 80;

    /// The picture at its own size, or in its own proportion as large as `room` holds when the
    /// window is too small for it or it is no larger than its view in the dialog.
    [[nodiscard]] static QSize shownSize(const QSize& own, const QSize& room);
    ShowBigImage(const QString& asset, const QSize& room, QWidget* parent = nullptr);
    /// Opens the picture over `window`; the framed dialog deletes itself when closed.
    static QDialog* show(QWidget* window, const QString& asset);
};

/// The flomo dialog's content: the three steps and the drop zone that takes the zip file.
class ImportDialog final : public QWidget {
    Q_OBJECT

public:
    explicit ImportDialog(ImportController& controller, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* dropZone() const { return _zone; }
    /// The two step pictures (a tap opens one in `ShowBigImage`).
    [[nodiscard]] QList<QLabel*> stepPictures() const { return _pictures; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<ImportController> _controller;
    QWidget* _zone = nullptr;
    QList<QLabel*> _pictures;
};

}  // namespace vorlen::settings::ui
