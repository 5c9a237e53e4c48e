// The window's words in the user's language: Words::tr("…") in every part of the
// window, so that a phrase has one translation wherever it appears. Words::tr takes
// literals only, which is what lupdate reads; a constant goes through translated().
#pragma once

#include <QCoreApplication>

namespace korvane::app {

struct Words {
  Q_DECLARE_TR_FUNCTIONS(korvane)
};

// A source kept in a constant (marked QT_TRANSLATE_NOOP("korvane", …)), translated.
inline QString translated(const char* source) { return QCoreApplication::translate("korvane", source); }

}  // namespace korvane::app
