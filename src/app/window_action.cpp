/*
 * Builds an action whose trigger runs the handler through runGuarded, so that an exception ends in
 * a message box over the window.
 */
#include "app/window_action.h"

#include <QAction>
#include <QWidget>

#include "app/user_dialogs.h"

namespace korvane::app {

QAction* windowAction(QObject* owner, QWidget* window, const QString& text, const char* name,
                      const QKeySequence& keys, std::function<void()> handler) {
  auto* a = new QAction(text, owner);
  a->setObjectName(QString::fromLatin1(name));
  if (!keys.isEmpty()) {
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    // A window shortcut works only through a widget of that window that holds the action.
    window->addAction(a);
  }
  QObject::connect(a, &QAction::triggered, owner,
                   [window, handler = std::move(handler)] { runGuarded(window, handler); });
  return a;
}

}  // namespace korvane::app
