/*
 * Joins the program's name, a fixed separator and the log's own file name.
 */
#include "report/caption.h"

#include "common/file_name.h"
#include "common/messages.h"
#include "common/text.h"

namespace zelvana {

std::string WindowCaption(const std::string& logPath) {
  return Concat(msg::kAppName, msg::kTwoBlanks, OwnFileName(logPath));
}

}  // namespace zelvana
