// Marks what libqelproxy.so exports.
#pragma once

#if defined(QEL_STATIC)
#define QEL_EXPORT
#elif defined(QEL_BUILDING)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif
