// Inside of the device libraries: how qxnetsdk hands a live-video stream to qxplay.
// One feed per play; the latest opened feed is play port 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wincompat.h"

class QImage;

namespace qxplay {

using FeedId = uint64_t;

void SetLastError(DWORD code);

// Opens a feed drawing into the Qt widget whose native handle is window (NULL: no
// drawing); it becomes port 0.
FeedId OpenFeed(HWND window);
// Decodes a JPEG picture on the calling thread (the play's) and hands it to the GUI
// thread, where it replaces any picture not yet shown. A picture that does not decode,
// or is larger than 4096 on a side, is dropped (false).
bool FeedPicture(FeedId id, const char* data, size_t size);
// Hands a focus text to port 0's data callback when this feed is port 0, on the
// calling thread.
void FeedText(FeedId id, const std::string& text);
// After this returns nothing more of the feed is drawn and no callback runs for it; the
// surface over the window goes on the GUI thread.
void CloseFeed(FeedId id);

// Decoding alone, as FeedPicture does it.
bool DecodePicture(const char* data, size_t size, QImage& out);
// Pictures painted so far by all feeds (each one counted once).
uint64_t PicturesShown();

}  // namespace qxplay
