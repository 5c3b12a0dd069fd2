#pragma once
// Test entry for tests of widgets: the same private world as QZ_TEST_MAIN,
// under a QApplication.

#include "support/isolated_test_main.h"

#include <QApplication>

#define QZ_WIDGET_TEST_MAIN(TestObject) QZ_ISOLATED_MAIN(QApplication, TestObject)
