#pragma once

#include "models/current_user_provider.h"

namespace vorlen::test {

/// A signed-in user for the models, installed for the lifetime of the object.
class FakeCurrentUser final : public CurrentUserProvider {
public:
    FakeCurrentUser(QString id, QString nameSpace, QString stored)
        : _id(std::move(id)), _nameSpace(std::move(nameSpace)), _stored(std::move(stored)) {
        CurrentUserProvider::setInstance(this);
    }
    ~FakeCurrentUser() override { CurrentUserProvider::setInstance(nullptr); }

    [[nodiscard]] QString userId() const override { return _id; }
    [[nodiscard]] QString nameSpace() const override { return _nameSpace; }
    [[nodiscard]] QString storedUserId() const override { return _stored; }

private:
    QString _id;
    QString _nameSpace;
    QString _stored;
};

}  // namespace vorlen::test
