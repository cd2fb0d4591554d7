// The toolkit's own texts (standard buttons, the file chooser) in the
// language of the program's texts: Qt's translation for the catalog's
// language, or for Chinese when the source texts are shown.
//
// Threads: the user-interface thread, once the application object exists.
#pragma once

class QTranslator;

// Loads the toolkit translation into `translator`, which the caller
// installs and keeps for the application's life. False when there is none
// for that language (the toolkit then speaks English).
bool LoadToolkitTranslation(QTranslator& translator);
