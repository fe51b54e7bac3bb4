// Draws the images of the skin table with QPainter.
#pragma once

#include <QImage>
#include <QVector>

#include "SkinList.h"

namespace skin {

// The picture of one entry at its size (for Kind::Spinner: its first frame).
QImage Draw(const Entry& entry);
// The frames of an animated entry (Kind::Spinner), arg frames in turn.
QVector<QImage> DrawFrames(const Entry& entry);

} // namespace skin
