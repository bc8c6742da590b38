#pragma once

// Included by one file of a UI test executable: every test there sees the views under the
// application's style sheet, installed once for the run as the shell installs it at start.

#include "foundation/ui/app_style_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace vorlen::test {

class AppStyleSheetEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { installApplicationStyleSheet(); }
    void TearDown() override { qApp->setStyleSheet(QString()); }
};

inline ::testing::Environment* const kAppStyleSheet =
    ::testing::AddGlobalTestEnvironment(new AppStyleSheetEnvironment);

}  // namespace vorlen::test
