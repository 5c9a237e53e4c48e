// How QtTest prints the rig's records when a comparison fails. Only the tests include
// this: the bench and the fuzz targets do not link QtTest.
#pragma once

#include <QtTest>

#include "support/recording_dialogs.h"

namespace korvane::testing {

inline char* toString(const Shown& s) { return QTest::toString(describe(s)); }

}  // namespace korvane::testing
