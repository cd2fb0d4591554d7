// The toolkit's own texts (the standard buttons of message boxes, the file
// chooser) in the window's language, from the translations Qt installs
// (Debian: qt6-translations-l10n), so a Chinese question gets 是 and 否.
//
// Errors: null when no translation for the language is installed; the
// toolkit's texts then stay English. Threads: user-interface thread, after
// the application object exists.
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// The language of the window's own texts.
inline constexpr char kWindowLanguage[] = "zh_CN";

// Installs qtbase_<language>.qm from the toolkit's translations directory
// into `application`, which owns the translator from then on; returns it
// (so a caller may remove it again), or null.
QTranslator* InstallQtTranslation(QCoreApplication& application, const QString& language);
