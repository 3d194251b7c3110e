// The base of the window tests: one QApplication on Qt's offscreen platform per test suite, so real
// widgets run without a display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

class OffscreenQtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "host_window_tests";
        static char* argv[] = {name, nullptr};
        Application() = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { Application().reset(); }

private:
    static std::unique_ptr<QApplication>& Application()
    {
        static std::unique_ptr<QApplication> application;
        return application;
    }
};
