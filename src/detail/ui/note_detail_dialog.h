#pragma once

#include <QDialog>
#include <QPointer>

#include "foundation/dialog_counter.h"

namespace vorlen::detail::ui {

class NoteDetailPage;

/// The modal dialog that hosts a detail page over the window: a floating panel sized from the
/// window, or the whole window in full screen. Escape and a close attempt leave full screen
/// first; a click outside the floating panel closes it.
class NoteDetailDialog final : public QDialog {
    Q_OBJECT
public:
    NoteDetailDialog(QWidget* window, DialogCounter* counter = nullptr);

    /// Takes the page into the panel.
    void setPage(NoteDetailPage* page);
    [[nodiscard]] NoteDetailPage* page() const { return _page; }
    [[nodiscard]] bool isFullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen);
    [[nodiscard]] QRect panelGeometry() const;

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void coverWindow();
    void layoutPanel();

    QPointer<QWidget> _window;
    QPointer<NoteDetailPage> _page;
    bool _fullscreen = false;
    DialogCountGuard _guard;
};

}  // namespace vorlen::detail::ui
