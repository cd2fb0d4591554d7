#include "i18n/message_language.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/tr.h"

namespace {

constexpr char kOverrideVariable[] = "VARNEL_LANG";
constexpr char kLanguageField[] = "Language: ";
// gettext ignores LANGUAGE while the messages locale is C or POSIX; this
// one is built into the C library and keeps C's other rules.
constexpr char kNeutralUtf8Locale[] = "C.UTF-8";
// The language of the source texts, which has no catalog.
constexpr char kSourceLanguage[] = "zh";
constexpr char kFallbackLanguage[] = "en";

// C, POSIX and C.<codeset> are the C library's own locale: no language.
bool IsPlainCLocale(const std::string& name) {
    return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// Shows the catalog of `language` whatever the messages locale is.
void UseCatalog(const char* language) {
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    if (IsPlainCLocale(now == nullptr ? "" : now)) {
        std::setlocale(LC_MESSAGES, kNeutralUtf8Locale);
    }
    setenv("LANGUAGE", language, 1);
}

// No catalog for Chinese: the source texts.
void UseSourceTexts() {
    setenv("LANGUAGE", "zh_CN", 1);
}

// VARNEL_LANG: "en" asks for the English catalog whatever the locale says,
// "zh" for the source texts; any other value is not looked at. True when
// it decided.
bool ApplyOverride() {
    const char* wanted = std::getenv(kOverrideVariable);
    if (wanted == nullptr) return false;
    if (std::strcmp(wanted, "en") == 0) {
        UseCatalog(kFallbackLanguage);
        return true;
    }
    if (std::strcmp(wanted, kSourceLanguage) == 0) {
        UseSourceTexts();
        return true;
    }
    return false;
}

std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The locale the environment names for messages, as setlocale reads it:
// also when that locale is not installed and setlocale fell back to C.
std::string MessagesLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = NonEmptyVariable(name);
        if (!value.empty()) return value;
    }
    return std::string();
}

// The languages asked for, most wanted first: LANGUAGE's list (which
// gettext reads unless the locale is C), else the messages locale alone.
std::vector<std::string> WantedLanguages(const std::string& locale) {
    std::vector<std::string> wanted;
    const std::string list = NonEmptyVariable("LANGUAGE");
    if (!list.empty()) {
        size_t begin = 0;
        while (begin <= list.size()) {
            size_t end = list.find(':', begin);
            if (end == std::string::npos) end = list.size();
            if (end > begin) wanted.push_back(list.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    if (wanted.empty()) wanted.push_back(locale);
    return wanted;
}

// "en_US.UTF-8@euro" -> "en_US", and its language alone "en": the names
// under which gettext looks for a catalog.
std::vector<std::string> CatalogNames(const std::string& language) {
    const std::string plain = language.substr(0, language.find_first_of(".@"));
    std::vector<std::string> names = {plain};
    const size_t territory = plain.find('_');
    if (territory != std::string::npos) names.push_back(plain.substr(0, territory));
    return names;
}

bool HasCatalog(const std::string& catalogDirectory, const std::string& name) {
    struct stat info {};
    const std::string path =
        catalogDirectory + "/" + name + "/LC_MESSAGES/" + std::string(kTextDomain) + ".mo";
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first language asked for that has a catalog, or is the source
// language, is shown; a locale that asks for none of them (de_DE, fr_FR)
// gets English, a C or POSIX locale the source texts.
void ChooseFromLocale(const std::string& catalogDirectory) {
    const std::string locale = MessagesLocaleName();
    if (IsPlainCLocale(locale)) return;
    for (const std::string& language : WantedLanguages(locale)) {
        for (const std::string& name : CatalogNames(language)) {
            if (name == kSourceLanguage || name.rfind(std::string(kSourceLanguage) + "_", 0) == 0) {
                UseSourceTexts();
                return;
            }
            if (HasCatalog(catalogDirectory, name)) {
                UseCatalog(name.c_str());
                return;
            }
        }
    }
    UseCatalog(kFallbackLanguage);
}

}  // namespace

std::string CatalogDirectory(const std::string& programDirectory) {
    return programDirectory + "/" + VARNEL_LOCALE_DIR_FROM_PROGRAM;
}

void SetUpMessageLanguage(const std::string& catalogDirectory) {
    std::setlocale(LC_MESSAGES, "");
    if (!ApplyOverride()) ChooseFromLocale(catalogDirectory);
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
