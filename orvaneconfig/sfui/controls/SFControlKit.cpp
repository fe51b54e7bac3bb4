#include "SFControlKit.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHash>
#include <QPropertyAnimation>
#include <QWidget>

#include "SFEvent.h"
#include "SFSkinPrefetch.h"
#include "backend/SFQtProcess.h"

int SFCopyTextBounded(const QString& text, wchar_t* buf, int max)
{
    if (!buf || max <= 0)
        return 0;
    const std::wstring wide = text.toStdWString();
    const int n = std::min<int>(static_cast<int>(wide.size()), max - 1);
    std::copy(wide.begin(), wide.begin() + n, buf);
    buf[n] = L'\0';
    return n;
}

int SFCopyTextReportLength(const QString& text, wchar_t* buf, int max)
{
    SFCopyTextBounded(text, buf, max);
    return static_cast<int>(text.toStdWString().size());
}

QString SFSkinFile(const std::wstring& name)
{
    return SFGetSkinPath() + QString::fromStdWString(name);
}

namespace {

template <class Picture> Picture Decode(const QString& file)
{
    return Picture(file);
}

// A skin picture decoded ahead at start is only turned into its pixmap here.
template <> QPixmap Decode<QPixmap>(const QString& file)
{
    QImage image;
    if (SFTakePrefetchedSkinImage(file, &image))
        return QPixmap::fromImage(std::move(image));
    return QPixmap(file);
}

// Pictures by file name, for the application object that loaded them. Loading a file
// again costs a stat, a time-zone lookup and a decode for every control; the shared copy
// costs nothing. Files that do not load are not kept, so they are tried again.
template <class Picture> QHash<QString, Picture>& SharedPictures()
{
    struct Cache {
        const QCoreApplication* app = nullptr;
        QHash<QString, Picture> pictures;
    };
    static Cache* cache = new Cache; // never destroyed: pictures must not outlive the GUI
    if (cache->app != QCoreApplication::instance()) {
        cache->pictures.clear();
        cache->app = QCoreApplication::instance();
    }
    return cache->pictures;
}

template <class Picture, class Make> Picture Shared(const QString& key, const Make& make)
{
    QHash<QString, Picture>& pictures = SharedPictures<Picture>();
    const auto found = pictures.constFind(key);
    if (found != pictures.constEnd())
        return found.value();
    Picture picture = make();
    if (picture.isNull())
        return picture;
    if (pictures.size() >= 1024) // a skin has a few hundred files: only a bound
        pictures.clear();
    pictures.insert(key, picture);
    return picture;
}

template <class Picture> Picture LoadShared(const QString& file)
{
    return Shared<Picture>(file, [&file] { return Decode<Picture>(file); });
}

} // namespace

QPixmap SFLoadSkinPixmap(const std::wstring& name)
{
    return LoadShared<QPixmap>(SFSkinFile(name));
}

QPixmap SFSharedSkinPicture(const QString& key, const std::function<QPixmap()>& make)
{
    // Made pictures are told from files by a character no file name here starts with.
    return Shared<QPixmap>(QLatin1Char('|') + key, make);
}

QIcon SFLoadIconFile(const QString& file)
{
    return LoadShared<QIcon>(file);
}

void SFApplyVisibleStyle(QWidget* w, unsigned long style)
{
    w->setVisible((style & SF_WS_VISIBLE) != 0);
}

void SFSetGeometryExclusive(QWidget* w, const RECT& rect)
{
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void SFSetGeometryInclusive(QWidget* w, const RECT* rect)
{
    if (rect)
        w->setGeometry(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

RECT SFGeometryRect(const QWidget* w)
{
    const QRect g = w->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width() - 1, g.top() + g.height() - 1};
}

void SFSendCommandToParent(QWidget* w, int id)
{
    QWidget* parent = w->parentWidget();
    if (!parent)
        return;
    CSFCustomEvent command(SF_MSG_COMMAND, 0, nullptr, id);
    QCoreApplication::sendEvent(parent, &command);
}

QPropertyAnimation* SFStartPicFade(QWidget* target, QPropertyAnimation* previous)
{
    if (previous) {
        previous->stop();
        previous->deleteLater();
    }
    auto* fade = new QPropertyAnimation(target, "picTransparence", target);
    fade->setDuration(300);
    fade->setKeyValueAt(0.0, 1.0f);
    fade->setKeyValueAt(0.5, 0.5f);
    fade->setKeyValueAt(1.0, 1.0f);
    fade->setEasingCurve(QEasingCurve::OutInBack);
    fade->start();
    return fade;
}
