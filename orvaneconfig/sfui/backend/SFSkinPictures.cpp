#include "SFSkinPictures.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>

#include <utility>

#include "SFQtProcess.h"
#include "SFSkinPrefetch.h"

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
