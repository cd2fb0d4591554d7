/*
 * Loads the toolkit's text catalogue for a language and registers it with the application.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator* InstallQtTranslation(QCoreApplication& application, const QString& language) {
    auto* translator = new QTranslator(&application);
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A failed load skips the installation; after either failure the translator is deleted at once
    // instead of lingering as the application's child.
    if (!translator->load(QStringLiteral("qtbase_") + language, directory) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
