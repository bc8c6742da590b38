/*
 * Builds the assistant's panel and puts it on the notes page. The hosts first receive what their
 * views take from the page, then the panel receives its own dependencies as closures. The panel's
 * width goes two ways: into the key-value store under one key, and into the shared panel widths,
 * where the left panel's width is read.
 */
#include "app/notes_page_assistant.h"

#include <QJsonValue>
#include <QPointer>

#include "app/assistant_wiring.h"
#include "app/notes_page_wiring.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "foundation/event_bus.h"
#include "foundation/key_value_store.h"
#include "notes/left_panel/panel_widths.h"
#include "notes/ui/content_page.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "webview/web_view_event_center.h"

namespace vorlen {

void attachAssistantPanel(AppSession& session, AssistantHosts& hosts, notes::ui::ContentPage& page,
                          left_panel::PanelWidths& widths, notes::SearchHelper* search,
                          const notes::ui::NoteListViewDeps& list, const NotesPageExtras& extras) {
    QPointer<notes::ui::ContentPage> pagePtr(&page);
    AssistantHosts::ViewParts parts;
    parts.search = search;
    parts.list = list;
    parts.images = extras.editorImages;
    parts.frames = extras.videoFrames;
    parts.media = extras.editorMedia;
    // Looked up at each call through the guarded pointer, so a call after the page is destroyed
    // gets null.
    parts.window = [pagePtr]() -> QWidget* { return pagePtr ? pagePtr->window() : nullptr; };
    hosts.setViewParts(std::move(parts));

    auto* webEvents = new webview::WebViewEventCenter(&page);
    webEvents->setObjectName(QStringLiteral("webViewEventCenter"));
    KeyValueStore* store = &session.services().keyValueStore();
    left_panel::PanelWidths* shared = &widths;
    assistant::ui::ContentAiHelperWidget::Deps deps;
    deps.host = &hosts;
    deps.bus = &eventBus();
    deps.webEvents = webEvents;
    deps.storedWidth = [store]() -> std::optional<double> {
        // Only a JSON number counts: a stored 320 gives 320.0, while a missing entry or the text
        // "320" gives no width, not zero.
        const QJsonValue v = store->get(assistant::ui::ContentAiHelperWidget::kWidthKey);
        return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
    };
    deps.storeWidth = [store](double w) { store->put(assistant::ui::ContentAiHelperWidget::kWidthKey, w); };
    // Both closures hold a plain pointer to the caller's widths, which must therefore outlive the
    // panel.
    deps.leftPanelWidth = [shared] { return shared->leftPanelWidth.value(); };
    deps.publishWidth = [shared](double w) { shared->assistantPanelWidth.setValue(w); };
    page.setAssistantPanel(new assistant::ui::ContentAiHelperWidget(std::move(deps)));
}

}  // namespace vorlen
