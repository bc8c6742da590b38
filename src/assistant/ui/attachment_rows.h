#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "assistant/dialogue_models.h"
#include "assistant/ui/assistant_view_hosts.h"
#include "assistant/ui/assistant_widgets.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vorlen::assistant::ui {

/// The collapsible sources above an answer, numbered as its citation chips are.
class ChatSourceListWidget final : public QWidget {
    Q_OBJECT

public:
    /// `setExpanded` writes the open state back into the answer's chat.
    ChatSourceListWidget(AssistantViewHosts hosts, QList<Relate> sources, bool expanded,
                         std::function<void(bool)> setExpanded, QWidget* parent = nullptr);

    [[nodiscard]] bool isExpanded() const { return _expanded; }
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] QWidget* header() const { return _header; }
    /// The shown items, in order (none while closed).
    [[nodiscard]] QList<QWidget*> items() const;
    void toggle();

private:
    void rebuildBody();
    QWidget* webItem(int number, const Relate& source);
    QWidget* noteItem(int number, const Relate& source, const ContentBean& note);

    AssistantViewHosts _hosts;
    QList<Relate> _sources;
    bool _expanded = false;
    std::function<void(bool)> _setExpanded;
    ClickableBox* _header = nullptr;
    QLabel* _toggleLabel = nullptr;
    QLabel* _arrow = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
};

/// One attachment tile: thumbnail, title and subtitle, an optional remove mark.
class AttachmentTile final : public QWidget {
    Q_OBJECT

public:
    AttachmentTile(AssistantViewHosts hosts, ContentAnalysi item, bool removable, QWidget* parent = nullptr);
    [[nodiscard]] const ContentAnalysi& item() const { return _item; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString subtitleText() const;
    [[nodiscard]] QColor subtitleColor() const;
    [[nodiscard]] bool showsSpinner() const { return _spinner != nullptr; }
    [[nodiscard]] QWidget* removeButton() const { return _remove; }
    /// What the thumbnail shows: "note", "image", "video", "file", "unknown".
    [[nodiscard]] QString thumbnailKind() const { return _kind; }
    [[nodiscard]] QWidget* thumbnail() const { return _thumb; }

Q_SIGNALS:
    void tapped();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* buildThumbnail();

    AssistantViewHosts _hosts;
    ContentAnalysi _item;
    QString _kind;
    QWidget* _thumb = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _remove = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
};

/// A video's thumbnail: its first frame when the file is on this machine, else the storage's
/// snapshot; the file icon while it is missing or when either fails.
class AiAssistantVideoCover final : public QWidget {
    Q_OBJECT

public:
    AiAssistantVideoCover(AssistantViewHosts hosts, ContentAnalysi item, QWidget* parent = nullptr);
    /// "pending", "frame", "snapshot", "fallback".
    [[nodiscard]] QString shown() const { return _shown; }

Q_SIGNALS:
    void shownChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> extract(QString path);
    void setShown(const QString& shown);

    AssistantViewHosts _hosts;
    ContentAnalysi _item;
    QString _shown = QStringLiteral("pending");
    QImage _frame;
    QWidget* _snapshot = nullptr;
};

/// The horizontal row of attachments above a question or in the input bar.
class ContentAnalysisRowWidget final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::function<void(const ContentAnalysi&)> onRemove;
        std::function<void()> onAdd;
        bool alignRight = false;
    };
    ContentAnalysisRowWidget(AssistantViewHosts hosts, Options options, QWidget* parent = nullptr);

    void setItems(const ContentAnalysiList& items);
    [[nodiscard]] const ContentAnalysiList& items() const { return _items; }
    [[nodiscard]] QList<AttachmentTile*> tiles() const { return _tiles; }
    [[nodiscard]] QWidget* addTile() const { return _add; }
    /// A tap on the tile at `index`: previews images, opens notes.
    void onTap(int index);

private:
    AssistantViewHosts _hosts;
    Options _options;
    ContentAnalysiList _items;
    QScrollArea* _scroll = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripLayout = nullptr;
    QList<AttachmentTile*> _tiles;
    QWidget* _add = nullptr;
};

/// The preview of the row's images, starting at the tapped one; stored images get signed
/// addresses first.
QCoro::Task<std::optional<editor::ImagePreviewData>> loadRowImages(AssistantViewHosts hosts,
                                                                   ContentAnalysiList images, int index);

}  // namespace vorlen::assistant::ui
