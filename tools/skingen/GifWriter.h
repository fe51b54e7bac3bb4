// Animated GIF output (Qt reads GIF but cannot write it).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

namespace skin {

// Opaque frames of one size, shown delayMs apart in an endless loop.
QByteArray EncodeAnimatedGif(const QVector<QImage>& frames, int delayMs);

} // namespace skin
