#include "i18n/message_language.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "i18n/tr.h"

namespace {

constexpr char kOverrideVariable[] = "VARNEL_LANG";
constexpr char kLanguageField[] = "Language: ";
// gettext ignores LANGUAGE while the messages locale is C or POSIX; this
// one is built into the C library and keeps C's other rules.
constexpr char kNeutralUtf8Locale[] = "C.UTF-8";

bool IsPlainCLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// VARNEL_LANG: "en" asks for the English catalog whatever the locale says,
// "zh" for the source texts; any other value is not looked at.
void ApplyOverride() {
    const char* wanted = std::getenv(kOverrideVariable);
    if (wanted == nullptr) return;
    if (std::strcmp(wanted, "en") == 0) {
        if (IsPlainCLocale(std::setlocale(LC_MESSAGES, nullptr))) {
            std::setlocale(LC_MESSAGES, kNeutralUtf8Locale);
        }
        setenv("LANGUAGE", "en", 1);
    } else if (std::strcmp(wanted, "zh") == 0) {
        // No catalog for Chinese: the source texts.
        setenv("LANGUAGE", "zh_CN", 1);
    }
}

}  // namespace

std::string CatalogDirectory(const std::string& programDirectory) {
    return programDirectory + "/" + VARNEL_LOCALE_DIR_FROM_PROGRAM;
}

void SetUpMessageLanguage(const std::string& catalogDirectory) {
    std::setlocale(LC_MESSAGES, "");
    ApplyOverride();
    bindtextdomain(kTextDomain, catalogDirectory.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string CatalogLanguage() {
    // The empty message id is the header of the catalog found, if any.
    const char* header = dgettext(kTextDomain, "");
    if (header == nullptr || header[0] == '\0') return std::string();
    const char* field = std::strstr(header, kLanguageField);
    if (field == nullptr) return std::string();
    field += sizeof(kLanguageField) - 1;
    return std::string(field, std::strcspn(field, "\n"));
}
