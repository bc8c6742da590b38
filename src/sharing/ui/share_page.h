#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "models/content_bean.h"
#include "sharing/ui/share_services.h"

class QAbstractButton;
class QPushButton;
class QScrollArea;

namespace vorlen::sharing {

class ShareCard;

/// The template picker: a horizontal strip of 76-square tiles, the chosen one framed in the brand
/// colour and scrolled to the middle where the list allows.
class ShareTemplateWidget final : public QWidget {
    Q_OBJECT
public:
    ShareTemplateWidget(QList<ShareTemplateOption> options, int selected, std::function<void(int)> onSelect,
                        QWidget* parent = nullptr);
    void setSelected(int index);
    [[nodiscard]] int selected() const { return _selected; }
    [[nodiscard]] QScrollArea* list() const { return _scroll; }
    [[nodiscard]] QAbstractButton* tile(int index) const { return _tiles.value(index); }
    /// Scrolls the chosen tile into the middle; retried on the next frames (at most 12) while the
    /// list has no size yet.
    void scrollToSelected(int attempt = 0);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<ShareTemplateOption> _options;
    int _selected = 0;
    std::function<void(int)> _onSelect;
    QScrollArea* _scroll = nullptr;
    QList<QAbstractButton*> _tiles;
};

/// The share picture dialog's content: the preview of the card with the header toggle, the
/// template picker, and the download, copy and link buttons.
class SharePage final : public QWidget {
    Q_OBJECT
public:
    SharePage(const ContentBean& note, ShareServices services, QWidget* parent = nullptr);
    ~SharePage() override;

    [[nodiscard]] SharePageState& state() { return _state; }
    [[nodiscard]] ShareCard* card() const { return _card; }
    [[nodiscard]] ShareTemplateWidget* picker() const { return _picker; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }
    [[nodiscard]] QPushButton* copyButton() const { return _copy; }
    [[nodiscard]] QPushButton* linkButton() const { return _link; }
    [[nodiscard]] QAbstractButton* headerToggle() const { return _toggle; }

Q_SIGNALS:
    void closeRequested();

private:
    void refresh();

    ContentBean _note;
    ShareServices _services;
    SharePageState _state;
    ShareCard* _card = nullptr;
    ShareTemplateWidget* _picker = nullptr;
    QAbstractButton* _toggle = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _link = nullptr;
};

}  // namespace vorlen::sharing
