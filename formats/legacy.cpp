#include "formats/analysers.h"

namespace zelvana {

// Not written yet: the slot does nothing.
void AnalyseLegacy(AnalysisWindow& /*window*/, LogBuffer& /*buffer*/, int /*logFormat*/) {}

}  // namespace zelvana
