#include <gtest/gtest.h>

#include <QApplication>

#include "DatabaseServers.h"

int main(int argc, char** argv)
{
    // Dialogs and sockets need an application; nothing is drawn.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The database servers the tests started end here, while the application still exists.
    kivra::data::test::stopSharedServers();
    return result;
}
