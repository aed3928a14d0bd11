// The reason a check gives: the message of what `act` throws.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ztx::testing {

// The message of the exception that `act` throws; empty when it throws none.
inline std::string Refusal(const std::function<void()>& act) {
  try {
    act();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace ztx::testing
