// Which language the program speaks: the user's locale, as for every
// gettext program (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), unless
// VARNEL_LANG says "en" or "zh". The source texts are Chinese and are kept
// for C, POSIX and zh_*; any other language without a catalog (de_DE,
// fr_FR, also when that locale is not installed) gets the English one.
//
// Each program calls SetUpMessageLanguage once at the start of its main, on
// the main thread, before any text is translated (the window: after the
// toolkit has set the locale from the environment). gettext holds what it
// sets; nothing else is kept here.
#pragma once

#include <string>

// The catalog directory of a program in `programDirectory`: the locale
// directory that the install rules (and the build tree) put beside it.
std::string CatalogDirectory(const std::string& programDirectory);

// Sets the messages locale from the environment, applies VARNEL_LANG and
// binds the text domain to `catalogDirectory` (holding
// <lang>/LC_MESSAGES/varnel.mo), with UTF-8 texts.
void SetUpMessageLanguage(const std::string& catalogDirectory);

// The language of the catalog in use, from its header ("en"); empty when
// the source texts are shown.
std::string CatalogLanguage();
