#pragma once

// GoogleTest prints a value it has no printer for as its bytes. Qt's text types print as their
// text instead, quoted and escaped as a std::string is, so that a failed comparison of QStrings
// (or of lists of them) says what the texts were. The build includes this header into every test
// source (tests/CMakeLists.txt), so that each one prints them the same way.

#include <gtest/gtest-printers.h>

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << ::testing::PrintToString(text.toStdString()); }

inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << ::testing::PrintToString(bytes.toStdString()); }
