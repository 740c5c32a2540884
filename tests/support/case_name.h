// Test names from a case's own words, for tables of cases run as
// parameterised tests: gtest takes letters, digits and '_' in a name, so
// every other character of the words becomes '_'.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

inline std::string caseName(const char* words) {
    std::string name;
    for (const char* p = words; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `name`.
struct ByCaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace testsupport
