// The editor's endpoints: the AI title of a note's text.
#include "local_service/local_service.h"
#include "local_service/routes/editor_state.h"

namespace vorlen::local {

namespace {

/// A title made from the text: its first line, cut to 8 characters. Text too short for a title
/// is refused as the server refuses it.
Reply generateTitle(const EditorServiceState& state, const Request& r) {
    if (state.titleCode != 200) {
        return Reply::envelope(state.titleCode, {}, state.titleRefusal);
    }
    const QString content = r.jsonBody().value(QStringLiteral("content")).toString().trimmed();
    if (content.size() < 10) {
        return Reply::envelope(400, {}, QStringLiteral("内容过短"));
    }
    const QString title = content.section(QLatin1Char('\n'), 0, 0).left(8);
    return Reply::ok(QJsonObject{{QStringLiteral("title"), title}});
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/block/generate-title"),
            [&s](const Request& r) { return generateTitle(s.state<EditorServiceState>(), r); });
});

}  // namespace

}  // namespace vorlen::local
