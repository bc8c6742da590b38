#pragma once

#include <QString>

#include <functional>

namespace vorlen {
class TagSendSync;
class ToastNotifier;
namespace notes {
class ContentController;
}
}  // namespace vorlen

namespace vorlen::tags {

/// What the tag operations of the left panel use: the tag sends, the notes page (its tag list
/// and filter), the toasts and the signed-in user's id.
struct TagOpsDeps {
    TagSendSync& send;
    notes::ContentController& page;
    /// Null drops the toasts.
    ToastNotifier* toasts = nullptr;
    std::function<QString()> userId;
    /// Whether the network is reachable; reachable when empty.
    std::function<bool()> online = {};
};

/// Failure codes of the tag operations: a refused input keeps its pop-up open, a failed local
/// write does as its surface says.
namespace TagError {
inline constexpr int kRefused = 1;
inline constexpr int kStore = 2;
}  // namespace TagError

}  // namespace vorlen::tags
