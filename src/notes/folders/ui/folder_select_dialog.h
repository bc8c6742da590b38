#pragma once

#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace vorlen {

class FolderSectionController;
class FolderSelectController;

/// The move-to-folder dialog's face: the title, the recent-folder chips, the new-folder entry,
/// the folder tree (indented 8 px per level, its own expand states) and "取消" / "确认".
/// Every step is the controller's; this view lays out, paints and turns clicks into its calls.
class FolderSelectDialog final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 600;
    static constexpr int kRowHeight = 40;

    FolderSelectDialog(FolderSelectController& controller, FolderSectionController& section,
                       QWidget* parent = nullptr);

    [[nodiscard]] QRect chipRect(int index) const;
    [[nodiscard]] QRect rowRect(const QString& folderId) const;
    [[nodiscard]] QRect arrowRect(const QString& folderId) const;
    [[nodiscard]] QRect newFolderRect() const;
    [[nodiscard]] QRect cancelRect() const;
    [[nodiscard]] QRect confirmRect() const;
    [[nodiscard]] QRect closeRect() const;

Q_SIGNALS:
    /// Closed by the close icon or the window's own close: no result.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        QString id;
        QString name;
        qint64 count = 0;
        bool hasChildren = false;
        QRect rect;
    };
    void rebuild();
    void openNameBox();
    QCoro::Task<bool> createFolderNamed(QString name);
    [[nodiscard]] int listTop() const;

    FolderSelectController& _controller;
    FolderSectionController& _section;
    QVector<Row> _rows;
    QVector<QRect> _chips;
};

}  // namespace vorlen
