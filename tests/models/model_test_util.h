#pragma once

#include "foundation/json_util.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace test {

/// Parses a JSON object literal written in a test table; fails the test on bad text.
inline QJsonObject obj(const char* text) {
    const auto v = vorlen::json::parse(QByteArray(text));
    EXPECT_TRUE(v && v->isObject()) << text;
    return v ? v->toObject() : QJsonObject();
}

}  // namespace test
