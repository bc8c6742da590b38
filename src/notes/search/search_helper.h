#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/content_bean.h"
#include "models/search_param.h"
#include "models/search_result.h"

namespace vorlen {
class AliLogManager;
class DioManager;
}  // namespace vorlen

namespace vorlen::notes {

/// The page's search as the server is asked for it.
struct SearchQuery {
    QString query;
    int page = 1;
    int size = 60;
    std::optional<qint64> filterType;  // block-type code
    std::optional<qint64> folderId;    // 0: notes in no folder
    std::optional<QString> filterTag;
    std::optional<qint64> startTime;  // seconds; used only when both ends are above 0
    std::optional<qint64> endTime;
    std::optional<bool> filterHasNoTags;
};

/// The query of a search: the time range in local time, only when both ends are above 0.
[[nodiscard]] SearchParam searchParamOf(const SearchQuery& q);

struct SearchHelperDeps {
    DioManager* api = nullptr;
    /// Where the time-out record goes; the process's log when unset.
    AliLogManager* log = nullptr;
    /// How long an answer is waited for.
    int timeoutMs = 5000;
};

/// The server search of the signed-in user's notes ("/v1/search"). `getSearchResult` never fails
/// towards its caller: a time-out, a transport error or an unreadable answer all give an empty
/// list; `searchPage` tells such a failure apart from an empty page.
class SearchHelper final {
public:
    static constexpr const char* kPath = "v1/search";

    explicit SearchHelper(SearchHelperDeps deps);

    /// One page of notes with their append records, the keywords marked literally. `onCount` is
    /// called once with the counts (total from "total") before the list is returned, and not at
    /// all when the answer carries no result.
    QCoro::Task<QList<ContentBean>> getSearchResult(SearchQuery q,
                                                    std::function<void(const TypeStats&)> onCount = {});
    /// The same page, or none when the search failed: a time-out, a transport error or an
    /// answer that does not read (a list shown to the user can then say that it failed).
    QCoro::Task<std::optional<QList<ContentBean>>> searchPage(
        SearchQuery q, std::function<void(const TypeStats&)> onCount = {});

    /// The notes of an answer's payload; nothing when it holds no result or does not read.
    [[nodiscard]] static std::optional<QList<ContentBean>> readResult(
        const QJsonValue& data, const std::function<void(const TypeStats&)>& onCount);

private:
    SearchHelperDeps _deps;
};

/// The page's server search with its local fallback. Each load takes a new generation; the
/// answer of a load that a later one overtook is dropped, so a slow old answer never replaces a
/// newer list.
class OnlineSearch final {
public:
    /// `localFirstPage` gives page 1 of the local query with the same text and conditions.
    OnlineSearch(SearchHelper& helper, std::function<QList<ContentBean>()> localFirstPage);

    /// The page's notes: the server's, or for page 1 without any server note the local ones.
    /// Nothing when a later load started meanwhile.
    QCoro::Task<std::optional<QList<ContentBean>>> load(SearchQuery q,
                                                        std::function<void(const TypeStats&)> onCount = {});
    /// Drops every answer still on its way.
    void invalidate() { ++*_generation; }

private:
    SearchHelper& _helper;
    std::function<QList<ContentBean>()> _localFirstPage;
    std::shared_ptr<quint64> _generation = std::make_shared<quint64>(0);
};

}  // namespace vorlen::notes
