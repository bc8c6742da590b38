// GET "/v1/pull/block": pages of the stored notes whose update time is at or after
// "pull_align_time", oldest first, as a protobuf VlBlockList with code 100.
#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/note_service_state.h"

namespace vorlen::local {

namespace {

Reply pullPage(LocalService& s, const Request& r) {
    auto& st = s.state<NoteServiceState>();
    const qint64 align = r.queryValue(QStringLiteral("pull_align_time")).toLongLong();
    const int page = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
    int pageSize = r.queryValue(QStringLiteral("page_size")).toInt();
    if (pageSize <= 0) {
        pageSize = 299;
    }
    std::vector<const vl_block_list::VlBlockList::VlBlockItem*> matching;
    for (const auto& item : st.pullStore) {
        if (item.update_time() >= align) {
            matching.push_back(&item);
        }
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](auto* a, auto* b) { return a->update_time() < b->update_time(); });
    vl_block_list::VlBlockList out;
    out.set_code(100);
    out.set_msg("success");
    out.set_total(static_cast<qint64>(matching.size()));
    const size_t from = size_t(page - 1) * size_t(pageSize);
    for (size_t i = from; i < matching.size() && i < from + size_t(pageSize); ++i) {
        *out.add_data() = *matching[i];
        out.set_min_update_time(out.data_size() == 1 ? matching[i]->update_time() : out.min_update_time());
        out.set_max_update_time(matching[i]->update_time());
    }
    const std::string bytes = out.SerializeAsString();
    return Reply::raw(200, QByteArray(bytes.data(), qsizetype(bytes.size())), "application/x-protobuf");
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/pull/block"),
            [&s](const Request& r) { return pullPage(s, r); });
    s.onlyOn(QStringLiteral("/v1/pull/block"), {Role::base});  // a path relative to the base URL
});

}  // namespace

}  // namespace vorlen::local
