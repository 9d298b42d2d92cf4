// What the main window's source files share: the designed sizes, the title, the protocol's
// designed font and how long a status message shows.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QString>

#include "app/qt_text.h"
#include "common/messages.h"

namespace zelvana::window {

inline constexpr int kDesignedWidth = 671;
inline constexpr int kDesignedHeight = 505;
inline constexpr int kMinWidth = 640;
inline constexpr int kMinHeight = 480;
inline constexpr int kProtocolHeight = 202;
inline constexpr int kProtocolFontPixels = 13;
// How long a message stays in the status bar.
inline constexpr int kStatusMessageMs = 15000;

// "Zelvana", two blanks and the version (defined where the version is known, so that a new
// build version rebuilds one file).
QString AppTitle();

inline QFont DesignedProtocolFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setFamilies({QStringLiteral("Courier New"),
                    QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  font.setPixelSize(kProtocolFontPixels);
  return font;
}

}  // namespace zelvana::window
