// What the parameter tree shows of a parameter its description covers: the
// name with the label and the typed value beside it, the group it goes
// under, and whether the search box's text or the "only changed from
// default" box lets it show.
//
// Pure functions, any thread.
#pragma once

#include <string>

#include "descriptions/description.h"
#include "i18n/tr.h"
#include "params/param_table.h"

// The filters above the tree, shown when a description applies.
inline constexpr char kSearchPlaceholder[] = N_("搜索名称、标签或说明");
inline constexpr char kChangedOnlyText[] = N_("仅显示已改离默认值的参数");

// "baud  波特率: 115200 bd"; the name alone without a description, or the
// name and label when the value is not of its type. `shownName` is the
// name as the tree shows the device's 8-bit text.
std::string DescribedNodeText(const std::string& shownName, const ParamItem& item,
                              const ParamDescription& param, TextLanguage language);

// Whether `search` (UTF-8; blank: everything) is found, ignoring case, in
// the name, either language's label or long description.
bool MatchesSearch(const std::string& shownName, const ParamDescription* param,
                   const std::string& search);

// Whether the value differs from the description's default; false when
// there is no default to differ from.
bool ChangedFromDefault(const ParamItem& item, const ParamDescription* param);
