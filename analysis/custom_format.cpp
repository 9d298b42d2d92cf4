#include "formats/analysers.h"

namespace zelvana {

// Not written yet: the slot does nothing.
void AnalyseCustom(AnalysisWindow& /*window*/, LogBuffer& /*buffer*/) {}

}  // namespace zelvana
