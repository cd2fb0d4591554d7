// One parameter's description read from a JSON snippet through the real
// reader, for the codec's tests: Describe(R"("type": "uint8")") describes a
// parameter named "p".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "descriptions/description_reader.h"

// The whole file around one or more parameter objects.
inline std::string DescriptionFile(const std::string& parameters) {
    return "{\"version\": 1, \"parameters\": [" + parameters + "]}";
}

// The parameter "p" with these members; fails the test on any problem.
inline ParamDescription Describe(const std::string& members) {
    DescriptionReading reading =
        ParseDescriptionText(DescriptionFile("{\"name\": \"p\", " + members + "}"), "t.json");
    for (const std::string& problem : reading.problems) ADD_FAILURE() << problem;
    if (!reading.description || reading.description->parameters.size() != 1) {
        ADD_FAILURE() << "no description of p from " << members;
        return ParamDescription{};
    }
    return reading.description->parameters.front();
}
