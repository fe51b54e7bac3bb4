/*
 * Defines lcOrvTrace; QtInfoMsg leaves its debug lines off unless a rule enables them.
 */
#include "SFTraceLog.h"

Q_LOGGING_CATEGORY(lcOrvTrace, "orv.trace", QtInfoMsg)
