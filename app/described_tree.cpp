/*
 * Works out a described parameter's line in the tree and the answers of the two filters above it.
 * Each function depends on its arguments alone and keeps no state. The filters accept a null
 * description: the search then looks at the name only, and nothing counts as changed.
 */
#include "app/described_tree.h"

#include <QString>

#include "descriptions/typed_value.h"

namespace {

bool Contains(const std::string& text, const QString& search) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .contains(search, Qt::CaseInsensitive);
}

}  // namespace

std::string DescribedNodeText(const std::string& shownName, const ParamItem& item,
                              const ParamDescription& param, TextLanguage language) {
    std::string text = shownName;
    const std::string& label = param.shortDesc.In(language);
    if (!label.empty()) text += "  " + label;
    const TypedResult typed = TypedFromHex(param, item.value, language);
    // Without a label the value follows the name after two spaces, as in "baud  115200 bd"; a
    // value that does not fit its type is left out.
    if (typed.ok) text += (label.empty() ? "  " : ": ") + typed.text;
    return text;
}

bool MatchesSearch(const std::string& shownName, const ParamDescription* param,
                   const std::string& search) {
    const QString wanted =
        QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())).trimmed();
    // Blanks around the search text are dropped, those inside it count.
    if (wanted.isEmpty() || Contains(shownName, wanted)) return true;
    if (param == nullptr) return false;
    for (const LocalText* text : {&param->shortDesc, &param->longDesc}) {
        if (Contains(text->zh, wanted) || Contains(text->en, wanted)) return true;
    }
    return false;
}

bool ChangedFromDefault(const ParamItem& item, const ParamDescription* param) {
    if (param == nullptr || !param->defaultHex) return false;
    // Compares the hex digits as text, ignoring case: "0a" equals "0A", but "a" differs from "0a".
    return QString::fromStdString(item.value)
               .compare(QString::fromStdString(*param->defaultHex), Qt::CaseInsensitive) != 0;
}
