// Names for the cases of a parameterised test, from the case's own words:
// GoogleTest takes letters, digits and '_' only.
#pragma once

#include <cctype>
#include <string>

namespace ztx::testing {

// For INSTANTIATE_TEST_SUITE_P: the case's `name` field with every other
// character made '_'.
struct NameOfCase {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    std::string name = info.param.name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace ztx::testing
