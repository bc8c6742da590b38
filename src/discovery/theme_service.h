#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/http/api_response.h"
#include "models/theme_cover.h"

namespace vorlen {
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::discovery {

/// One page of the theme pull: the themes that read, and the malformed ones left out.
struct ThemePull {
    QList<ThemeCover> themes;
    int skipped = 0;
};

/// The client of the theme endpoints. Answers are passed on as they came; only the theme manager
/// calls it, pages go through the manager.
class ThemeService final {
public:
    /// `api` null: the process's client.
    explicit ThemeService(DioManager* api = nullptr) : _api(api) {}

    /// A theme request succeeded: the envelope's success (code 200 on an HTTP 200).
    [[nodiscard]] static bool succeeded(const APIResponse<>& answer);

    /// The themes changed since `pullTime` (seconds; 0 asks for everything).
    QCoro::Task<APIResponse<>> themeList(qint64 pullTime);
    QCoro::Task<APIResponse<>> themeCreate(ThemeCover theme);
    QCoro::Task<APIResponse<>> themeEdit(ThemeCover theme);
    /// True when the server deleted the theme or no longer knows it (400021).
    QCoro::Task<bool> themeDelete(QString uniqueId);
    /// The symbol images' addresses the server offers, stored in `cache` for the next opening
    /// of the picker; empty (and the cache left alone) when the answer is no list. Never fails.
    QCoro::Task<QStringList> getSymbolList(KeyValueStore& cache);

    /// The themes of a list answer's "data" map ("list", else "items", else "data"); nothing
    /// when "data" is no map or its total is no whole number. A malformed theme is skipped and
    /// logged, the others kept.
    [[nodiscard]] static std::optional<ThemePull> parseList(const APIResponse<>& answer);

private:
    DioManager* _api = nullptr;
};

}  // namespace vorlen::discovery
