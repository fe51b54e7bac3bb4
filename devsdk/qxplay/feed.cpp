// Live pictures into the caller's window. Frames are decoded on the play's thread; only
// the newest is kept for the GUI thread, where a child surface over the widget of the
// native handle (QWidget::find) paints it scaled to fit.
#include "feed.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "qxplay.h"

namespace qxplay {

namespace {

constexpr int kMaxSide = 4096;

thread_local DWORD t_lastError = QXPLAY_NOERROR;
std::atomic<uint64_t> g_shown{0};

class Surface;

struct Feed {
  FeedId id = 0;
  WId window = 0;
  std::mutex mu;  // held while painting, so closing waits for a paint in progress
  bool closed = false;
  QImage newest;  // decoded, waiting for the GUI thread
  bool posted = false;
  QImage shown;
  bool counted = true;
  std::atomic<LONG> texts{0};
  QPointer<Surface> surface;  // GUI thread only
};

class Surface : public QWidget {
 public:
  Surface(QWidget* parent, std::shared_ptr<Feed> feed) : QWidget(parent), m_feed(std::move(feed)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    std::lock_guard<std::mutex> l(m_feed->mu);
    if (m_feed->closed || m_feed->shown.isNull()) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    QSize fit = m_feed->shown.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_feed->shown);
    if (!m_feed->counted) {
      m_feed->counted = true;
      ++g_shown;
    }
  }

 private:
  std::shared_ptr<Feed> m_feed;
};

struct Registry {
  std::mutex mu;
  std::map<FeedId, std::shared_ptr<Feed>> feeds;
  FeedId next = 1;
};
Registry& Feeds() {
  static Registry* r = new Registry();  // never destroyed: plays may outlive statics
  return *r;
}

// Port 0: the latest feed and its data callback. Recursive, so the callback may set
// or clear itself.
struct Port0 {
  std::recursive_mutex mu;
  FeedId feed = 0;
  QXPlayDataCallback cb = nullptr;
  void* user = nullptr;
};
Port0& Port() {
  static Port0* p = new Port0();
  return *p;
}

std::shared_ptr<Feed> FindFeed(FeedId id) {
  std::lock_guard<std::mutex> l(Feeds().mu);
  auto it = Feeds().feeds.find(id);
  return it == Feeds().feeds.end() ? nullptr : it->second;
}

QApplication* GuiApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

bool OnGuiThread() {
  QApplication* app = GuiApp();
  return app && QThread::currentThread() == app->thread();
}

// GUI thread: shows the newest picture, making the surface on first use.
void ShowNewest(const std::shared_ptr<Feed>& f) {
  QImage img;
  {
    std::lock_guard<std::mutex> l(f->mu);
    f->posted = false;
    if (f->closed) return;
    img = std::move(f->newest);
    f->newest = QImage();
  }
  if (img.isNull()) return;
  if (!f->surface) {
    QWidget* w = QWidget::find(f->window);
    if (!w) return;  // the window is gone, or was never a widget of this program
    f->surface = new Surface(w, f);
    f->surface->show();
    f->surface->raise();
  }
  {
    std::lock_guard<std::mutex> l(f->mu);
    if (f->closed) return;
    f->shown = std::move(img);
    f->counted = false;
  }
  // A device draws into its window whatever the window's own painting state; a widget that
  // turned its updates off (to keep its own painting off the video) would freeze the surface.
  QWidget* target = f->surface->parentWidget();
  if (target && !target->updatesEnabled()) target->setUpdatesEnabled(true);
  f->surface->update();
}

void RemoveSurface(const std::shared_ptr<Feed>& f) { delete f->surface.data(); }

}  // namespace

void SetLastError(DWORD code) { t_lastError = code; }

FeedId OpenFeed(HWND window) {
  auto f = std::make_shared<Feed>();
  f->window = WId(reinterpret_cast<uintptr_t>(window));
  {
    std::lock_guard<std::mutex> l(Feeds().mu);
    f->id = Feeds().next++;
    Feeds().feeds[f->id] = f;
  }
  std::lock_guard<std::recursive_mutex> l(Port().mu);
  Port().feed = f->id;
  return f->id;
}

bool DecodePicture(const char* data, size_t size, QImage& out) {
  // A JPEG starts with its SOI marker; anything else is not handed to the decoder at all.
  if (!data || size < 4 || size > size_t(INT32_MAX) || uint8_t(data[0]) != 0xFF || uint8_t(data[1]) != 0xD8)
    return false;
  QByteArray bytes = QByteArray::fromRawData(data, int(size));
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, "jpeg");
  // The header's size first: a hostile picture must not make us allocate gigabytes.
  QSize s = reader.size();
  if (!s.isValid() || s.width() > kMaxSide || s.height() > kMaxSide) return false;
  QImage img;
  if (!reader.read(&img) || img.size() != s) return false;
  out = img.format() == QImage::Format_RGB32 ? std::move(img) : img.convertToFormat(QImage::Format_RGB32);
  return true;
}

bool FeedPicture(FeedId id, const char* data, size_t size) {
  auto f = FindFeed(id);
  if (!f) return false;
  QImage img;
  if (!DecodePicture(data, size, img)) return false;
  QApplication* app = GuiApp();
  if (!f->window || !app) return true;  // nowhere to draw
  {
    std::lock_guard<std::mutex> l(f->mu);
    if (f->closed) return true;
    f->newest = std::move(img);
    if (f->posted) return true;  // the waiting call shows this one
    f->posted = true;
  }
  QMetaObject::invokeMethod(
      app, [f] { ShowNewest(f); }, Qt::QueuedConnection);
  return true;
}

void FeedText(FeedId id, const std::string& text) {
  auto f = FindFeed(id);
  if (!f) return;
  std::lock_guard<std::recursive_mutex> l(Port().mu);
  if (Port().feed != id || !Port().cb) return;
  Port().cb(text.c_str(), 0, LONG(text.size()), QXPLAY_DATA_FOCUS, ++f->texts, Port().user);
}

void CloseFeed(FeedId id) {
  std::shared_ptr<Feed> f;
  {
    std::lock_guard<std::mutex> l(Feeds().mu);
    auto it = Feeds().feeds.find(id);
    if (it == Feeds().feeds.end()) return;
    f = it->second;
    Feeds().feeds.erase(it);
  }
  {
    std::lock_guard<std::recursive_mutex> l(Port().mu);  // waits for a callback in progress
    if (Port().feed == id) Port().feed = 0;
  }
  {
    std::lock_guard<std::mutex> l(f->mu);  // waits for a paint in progress
    f->closed = true;
    f->newest = QImage();
    f->shown = QImage();
  }
  if (OnGuiThread()) {
    RemoveSurface(f);
  } else if (QApplication* app = GuiApp()) {
    QMetaObject::invokeMethod(
        app, [f] { RemoveSurface(f); }, Qt::QueuedConnection);
  }
}

uint64_t PicturesShown() { return g_shown.load(); }

}  // namespace qxplay

extern "C" {

BOOL QXPlay_SetDataCallBack(LONG port, QXPlayDataCallback cb, void* user) {
  if (port != 0) {
    qxplay::SetLastError(QXPLAY_ERR_ILLEGAL_PARAM);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> l(qxplay::Port().mu);  // waits for a callback in progress
  qxplay::Port().cb = cb;
  qxplay::Port().user = user;
  qxplay::SetLastError(QXPLAY_NOERROR);
  return TRUE;
}

DWORD QXPlay_GetLastError(void) { return qxplay::t_lastError; }
}
