// The program's trace lines (what a chooser started in, which rows a tick reached):
// written through this logging category, which is off unless asked for with
// QT_LOGGING_RULES="orv.trace.debug=true", so a normal run keeps the terminal quiet.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOrvTrace)
