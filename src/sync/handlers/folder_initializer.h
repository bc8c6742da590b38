#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vorlen {

class DioManager;
class FolderSendSync;
namespace db {
class FolderHelper;
}

/// Pulls the user's whole folder list ("/v1/pull/folder") and replaces the local rows with it
/// in one transaction. One pull at a time; rows stay as they were on any failure.
class FolderInitializer final {
public:
    static FolderInitializer& instance();
    FolderInitializer(DioManager& dio, db::FolderHelper& helper, std::function<bool()> reachable);

    /// True when the rows were replaced (and "folderInitComplete" emitted).
    QCoro::Task<bool> initFolders();
    [[nodiscard]] bool isBusy() const { return _busy; }

private:
    QCoro::Task<bool> pullAndStore();

    DioManager& _dio;
    db::FolderHelper& _helper;
    std::function<bool()> _reachable;
    bool _busy = false;
    /// Expires with the object: a pull answered after its page went touches nothing of it.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

}  // namespace vorlen
