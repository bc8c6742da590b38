#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/assistant_popups_view.h"

namespace vorlen {
class EventBus;
}
namespace vorlen::webview {
class WebViewEventCenter;
}

namespace vorlen::assistant::ui {

class AssistantPageHost;

/// The notes page's assistant panel at the window's right edge: it opens and closes with a
/// 200 ms slide, its left edge drags its width (kept under "AI_WIDTH"), and in a window narrower
/// than 750 px the assistant shows in a bottom sheet instead. Both places hold the same page.
class ContentAiHelperWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlideMs = 200;
    static constexpr int kHandleWidth = 4;
    static inline const QString kWidthKey = QStringLiteral("AI_WIDTH");

    struct Deps {
        AssistantPageHost* host = nullptr;
        EventBus* bus = nullptr;
        webview::WebViewEventCenter* webEvents = nullptr;
        /// The stored width, none when nothing is stored; and its store.
        std::function<std::optional<double>()> storedWidth;
        std::function<void(double)> storeWidth;
        /// The left panel's width (0 while collapsed), and the width the page reserves here.
        std::function<double()> leftPanelWidth;
        std::function<void(double)> publishWidth;
        /// Takes the keyboard focus from the composer's editor.
        std::function<void()> unfocusComposer;
    };

    explicit ContentAiHelperWidget(Deps deps, QWidget* parent = nullptr);
    ~ContentAiHelperWidget() override;

    [[nodiscard]] bool isOpen() const { return _isOpen; }
    [[nodiscard]] bool isPanelBuilt() const { return _isPanelBuilt; }
    [[nodiscard]] bool isSheetShown() const { return _isSheetShown; }
    [[nodiscard]] double panelWidth() const { return _panelWidth; }
    [[nodiscard]] AiAssistantPage* page() const { return _page; }
    [[nodiscard]] AssistantOverlay* sheet() const { return _sheet; }
    [[nodiscard]] QWidget* resizeHandle() const { return _handle; }
    [[nodiscard]] double maxWidth() const;
    [[nodiscard]] QSize sizeHint() const override;
    /// One drag step of the left edge (positive dx to the right), and its end.
    void dragBy(double dx);
    void endDrag();

    /// The switch's event.
    void openMonitor(bool value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onWindowResize();
    void watchWindow();
    void placeChildren();
    void dispatchPosition(const QString& position);
    void ensurePage();
    void placeInPanel();
    void showSheet();
    void dropPageIfUnused();
    void animateTo(double factor);
    void applyWidth();
    /// The width the box shows beside the handle: the chosen width held to the window's largest
    /// and to what the row leaves the panel.
    [[nodiscard]] double visibleWidth() const;

    Deps _deps;
    bool _isOpen = false;
    bool _isPanelBuilt = false;
    bool _isSheetShown = false;
    double _panelWidth = 330;
    double _factor = 0;
    int _hintWidth = 0;
    QVariantAnimation _slide;
    QPointer<AiAssistantPage> _page;
    QPointer<AssistantOverlay> _sheet;
    QWidget* _handle = nullptr;
    QWidget* _box = nullptr;
    QPointer<QWidget> _window;
    quint64 _listener = 0;
};

}  // namespace vorlen::assistant::ui
