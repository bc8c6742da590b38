#pragma once

namespace vorlen {

/// Locks the safety box when the user may have walked away: an open box closes and shows its
/// password page again; a closed one stays as it is. The safety box implements it once it exists.
class SafetyBoxLocker {
public:
    virtual ~SafetyBoxLocker() = default;
    virtual void tryLock() = 0;
};

/// The locker while there is no safety box in this build: nothing is open, so nothing locks.
class NoSafetyBoxLocker final : public SafetyBoxLocker {
public:
    void tryLock() override {}
};

}  // namespace vorlen
