// The program's texts in the user's language, through GNU gettext (one
// catalog, the text domain "varnel", for the window and varnel-cli alike).
//
// The Chinese texts in the sources are the catalog's message ids, byte for
// byte; a catalog holds their translations. A text is marked N_() where it
// is defined, so that the catalog tools find it, and translated with Tr()
// where it is shown; a printf-style text is translated before it is
// formatted. Without a catalog for the user's language (or before
// i18n/message_language.h has bound one) Tr gives the source text itself.
//
// Texts a device or a file supplies are never passed through Tr.
// Threads: any thread (gettext keeps its own state).
#pragma once

#include <libintl.h>

inline constexpr char kTextDomain[] = "varnel";

// A source text, marked for the catalog; it stays as it is here.
#define N_(text) text

// The text in the user's language.
inline const char* Tr(const char* sourceText) {
    // gettext answers the empty text with its catalog's header.
    if (sourceText[0] == '\0') return sourceText;
    return dgettext(kTextDomain, sourceText);
}
