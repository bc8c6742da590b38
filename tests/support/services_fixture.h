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
    /// `folder` empty: a "tavo" folder in a temporary folder of the fixture's own.
    explicit ServicesFixture(AppEnvironment environment = AppEnvironment::test, const QString& folder = {})
        : folder(folder.isEmpty() ? root.path() + QStringLiteral("/tavo") : folder),
          environment(environment),
          services(AppServicesConfig{this->folder, &this->environment, &clock}) {}

    [[nodiscard]] QString dataFolder() const { return folder; }

    QTemporaryDir root;
    QString folder;
    Environment environment;
    FakeClock clock;
    AppServices services;
};

}  // namespace vorlen::test
