#include "app/toolkit_translation.h"

#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include "i18n/message_language.h"

namespace {

// The language of the source texts, as Qt names its translation.
constexpr char kSourceLanguage[] = "zh_CN";

}  // namespace

bool LoadToolkitTranslation(QTranslator& translator) {
    std::string language = CatalogLanguage();
    if (language.empty()) language = kSourceLanguage;
    return translator.load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
