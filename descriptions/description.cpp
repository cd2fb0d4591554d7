/*
 * Picks a label's language, with the other one standing in for an empty text, and finds parameters
 * by name.
 */
#include "descriptions/description.h"

const std::string& LocalText::In(TextLanguage language) const {
    switch (language) {
        case TextLanguage::Chinese:
            return zh.empty() ? en : zh;
        case TextLanguage::English:
            return en.empty() ? zh : en;
    }
    return zh;
}

// The pointer leads into `parameters`; changing that vector can invalidate it.
const ParamDescription* Description::Find(const std::string& name) const {
    for (const ParamDescription& param : parameters) {
        if (param.name == name) return &param;
    }
    return nullptr;
}
