// A failure that leaves an analysis run; its text is shown to the user.
#pragma once

#include <stdexcept>

namespace zelvana {

class AnalysisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zelvana
