#pragma once

#include <QTemporaryDir>

#include "foundation/environment.h"
#include "shell/app_services.h"
#include "support/fake_clock.h"

namespace vorlen::test {

/// One window's services as the composition root builds them, over a data folder of its own
/// (a temporary folder), a run environment of its own and a fake clock. Nothing global is
/// reset by hand: each fixture's stores are its own files.
class ServicesFixture {
public:
    explicit ServicesFixture(AppEnvironment environment = AppEnvironment::test)
        : environment(environment), services(AppServicesConfig{dataFolder(), &this->environment, &clock}) {}

    [[nodiscard]] QString dataFolder() const { return root.path() + QStringLiteral("/tavo"); }

    QTemporaryDir root;
    Environment environment;
    FakeClock clock;
    AppServices services;
};

}  // namespace vorlen::test
