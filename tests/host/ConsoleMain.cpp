// The console tests need an application; without a display they run offscreen.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The console reads the command line as the server's: it gets no arguments here.
    int applicationArgc = 1;
    QApplication application(applicationArgc, argv);
    return RUN_ALL_TESTS();
}
