#include "foundation/dialog_counter.h"

namespace vorlen {

DialogCounter& DialogCounter::instance() {
    static DialogCounter counter;
    return counter;
}

void DialogCounter::showDialog(bool shown) {
    const int next = shown ? _count + 1 : std::max(0, _count - 1);
    if (next == _count) {
        return;
    }
    _count = next;
    Q_EMIT dialogCountChanged(_count);
}

void DialogCountGuard::shown() {
    if (_counted || !_counter) {
        return;
    }
    _counted = true;
    _counter->showDialog(true);
}

void DialogCountGuard::release() {
    if (!_counted) {
        return;
    }
    _counted = false;
    if (_counter) {
        _counter->showDialog(false);
    }
}

}  // namespace vorlen
