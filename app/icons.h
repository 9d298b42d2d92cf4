// The window's icons: the desktop theme's where it has them, else Qt's own.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStyle>
#include <QWidget>

namespace zelvana {

// An icon of the desktop theme, or `widget`'s standard one when the theme has none.
inline QIcon ThemeIcon(const QWidget* widget, const char* themeName,
                       QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), widget->style()->standardIcon(fallback));
}

// The mark of a pack whose trend crosses a limit, in `style` (the application's by default).
inline QIcon FlaggedPackIcon(const QStyle* style = QApplication::style()) {
  return style->standardIcon(QStyle::SP_MessageBoxWarning);
}

// The program's own icon: the installed theme's, else the one built in.
inline QIcon ProgramIcon() {
  return QIcon::fromTheme(QStringLiteral("zelvana"),
                          QIcon(QStringLiteral(":/zelvana/zelvana.png")));
}

}  // namespace zelvana
