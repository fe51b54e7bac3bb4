// Frames of 1920 x 1080 handed to the video window with RenderSubWin and painted,
// in a 1 x 1 and a 2 x 2 window, beside a plain QWidget that copies the same frame
// into a QImage and paints it scaled. Prints frames per second of each and the ratio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "SFFactory.h"
#include "video/SFQTVideoWindow.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class PlainPicture : public QWidget {
public:
    void Take(const unsigned char* data)
    {
        if (m_image.isNull())
            m_image = QImage(kWidth, kHeight, QImage::Format_RGB32);
        std::memcpy(m_image.bits(), data, static_cast<size_t>(kWidth) * kHeight * 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(rect(), m_image); }

private:
    QImage m_image;
};

// Runs step until seconds have passed; answers the steps per second.
template <class Step> double Rate(double seconds, Step step)
{
    QElapsedTimer t;
    t.start();
    int n = 0;
    while (t.elapsed() < seconds * 1000) {
        step(n++);
        QApplication::processEvents(); // the paint of the update the step asked for
    }
    return n * 1000.0 / static_cast<double>(t.elapsed());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::vector<unsigned char> frame(static_cast<size_t>(kWidth) * kHeight * 4, 0x80);
    auto touch = [&frame](int n) { frame[static_cast<size_t>(n % 1000) * 4] = static_cast<unsigned char>(n); };

    std::printf("%-34s %10s %10s %8s\n", "case", "window", "plain", "ratio");
    const struct {
        int rows, columns, preset;
        const char* name;
    } cases[] = {{1, 1, 0, "1 x 1, one frame per step"}, {2, 2, 1, "2 x 2, four frames per step"}};
    for (const auto& c : cases) {
        QWidget host;
        host.resize(800, 600);
        auto* window = static_cast<CSFQTVideoWindow*>(CreateSFVideoWindow(0, nullptr, c.rows, c.columns));
        window->Create(L"bench", RECT{0, 0, 799, 599}, &host, 1);
        window->SetDefaultLayout(DEFAULT_LAYOUT(c.preset));
        const int subs = c.rows * c.columns;
        for (int i = 0; i < subs; ++i)
            window->SetSubWinVideo(i, 1);
        host.show();
        QApplication::processEvents();
        const double ours = Rate(seconds, [&](int n) {
            touch(n);
            for (int id = 0; id < subs; ++id)
                window->RenderSubWin(id, frame.data(), RENDER_DATA_TYPE(1), kWidth, kHeight);
        });

        QWidget plainHost;
        plainHost.resize(800, 600);
        std::vector<PlainPicture*> plain;
        for (int i = 0; i < subs; ++i) {
            auto* p = new PlainPicture;
            p->setParent(&plainHost);
            const QRect slot = window->SubWindowAt(i)->Play()->geometry();
            p->setGeometry(QRect(window->SubWindowAt(i)->pos() + slot.topLeft(), slot.size()));
            plain.push_back(p);
        }
        plainHost.show();
        QApplication::processEvents();
        const double theirs = Rate(seconds, [&](int n) {
            touch(n);
            for (PlainPicture* p : plain)
                p->Take(frame.data());
        });
        std::printf("%-34s %8.1f/s %8.1f/s %8.2f\n", c.name, ours, theirs, ours / theirs);
    }
    std::printf("live preview needs 25 frames per second per window\n");
    return 0;
}
