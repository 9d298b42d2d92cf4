// A push button that shows and triggers an action: text, icon, hint and enabled state follow it.
#pragma once

#include <QAction>
#include <QPushButton>

namespace zelvana {

inline void BindButton(QPushButton* button, QAction* action) {
  const auto sync = [button, action] {
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
  };
  sync();
  QObject::connect(action, &QAction::changed, button, sync);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

}  // namespace zelvana
