#include "descriptions/write_check.h"

#include "descriptions/typed_value.h"

std::vector<std::string> DescriptionWriteProblems(const Description& description,
                                                  const ParamTable& table, TextLanguage language) {
    std::vector<std::string> problems;
    for (const ParamItem& item : table) {
        if (item.name.empty() || item.value.empty() || item.pending != 1) continue;
        const ParamDescription* param = description.Find(item.name);
        if (!param) continue;
        std::string problem = HexValueProblem(*param, item.value, item.maxLength, language);
        if (!problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}
