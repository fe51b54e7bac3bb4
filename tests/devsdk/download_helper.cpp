// A download that never ends by itself: starts the download of URL into SAVE, says
// "writing" on standard output once part of it is on the disk, and waits to be killed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "qxnetsdk.h"

namespace {

std::atomic<bool> g_said{false};

int Callback(LONG, int state, int, int, unsigned long percent, void*) {
  if (state == 3 && percent > 0 && !g_said.exchange(true)) {
    std::printf("writing\n");
    std::fflush(stdout);
  }
  if (state != 3) {
    std::printf("ended %d\n", state);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QXNET_IN_DOWNLOAD_FILE in;
  memset(&in, 0, sizeof in);
  in.dwSize = sizeof in;
  strncpy(in.szUrl, argv[1], sizeof in.szUrl - 1);
  strncpy(in.szSavePath, argv[2], sizeof in.szSavePath - 1);
  in.cbDownload = Callback;
  QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
  if (QXNet_StartDownloadFile(&in, &out) == 0) return 1;
  for (;;) pause();
}
