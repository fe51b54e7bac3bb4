// Skin pictures decoded ahead on a thread of their own while the windows are made.
// The frame makes every page and dialog at start and each control decodes its skin
// pictures then, one after the other on the GUI thread; the decoding needs nothing of
// the GUI, so a second thread does it beforehand and the GUI thread only turns the
// decoded image into its picture.
#pragma once

#include <QImage>
#include <QString>

// Starts decoding every PNG file of the skin folder (SFGetSkinPath()) in name order;
// a prefetch already running is ended first. GUI thread, with an application object.
void SFStartSkinPrefetch();
// Stops the thread (after the file it is decoding) and drops the images nobody took.
void SFEndSkinPrefetch();
// Files of the running prefetch neither decoded nor taken yet; 0 without one.
int SFSkinPrefetchPending();

// The decoded image of the file (skin folder + name) when the prefetch has it. False
// when it does not have it yet: the file is then the caller's to decode and the thread
// skips or drops it (a file being decoded at the moment is not waited for).
bool SFTakePrefetchedSkinImage(const QString& file, QImage* image);
