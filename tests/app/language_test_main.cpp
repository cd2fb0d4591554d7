// The window's language tests: GoogleTest inside a QApplication on the
// offscreen platform, with the texts set up as the program sets them up,
// for the locale CTest names in VARNEL_TEST_LOCALE (generated into the build
// tree) and with the catalogs of the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTranslator>

#include "app/toolkit_translation.h"
#include "i18n/message_language.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // The user's locale is this one alone, whatever the shell had.
    qputenv("LOCPATH", VARNEL_TEST_LOCPATH);
    qputenv("LANG", qgetenv("VARNEL_TEST_LOCALE"));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "VARNEL_LANG"}) qunsetenv(name);
    QApplication application(argc, argv);
    SetUpMessageLanguage(VARNEL_BUILD_LOCALE_DIR);
    QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) QApplication::installTranslator(&toolkitTexts);
    return RUN_ALL_TESTS();
}
