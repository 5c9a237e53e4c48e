// How the window's actions are made, and what decides which of them are offered.
#pragma once

#include <QKeySequence>
#include <QString>
#include <functional>

class QAction;
class QObject;
class QWidget;

namespace korvane::app {

// Where the memory picture and the board stand, as the grid's actions go by it.
struct GridStanding {
  // The grid holds a confirmed picture of the chip and nothing is outstanding.
  bool confirmed = false;
  // The board can take a request: the port open and nothing under way.
  bool boardFree = false;
};

// An action named name (its object name), owned by owner. Triggered, it runs handler; an
// exception that leaves the handler is shown in a box over window. With keys, the action
// is a shortcut of the whole window.
QAction* windowAction(QObject* owner, QWidget* window, const QString& text, const char* name,
                      const QKeySequence& keys, std::function<void()> handler);

}  // namespace korvane::app
