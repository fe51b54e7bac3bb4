#include "SFSkinPrefetch.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImageReader>

#include "backend/SFQtProcess.h"

namespace {

// A skin has a few hundred small files; these only bound what one prefetch may hold.
constexpr int kMaxFiles = 1024;
constexpr qint64 kMaxFileBytes = 1 << 20;

class SkinPrefetch {
public:
    SkinPrefetch(const QString& folder, const QCoreApplication* app) : m_app(app)
    {
        const QFileInfoList files =
            QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& info : files) {
            if (static_cast<int>(m_order.size()) >= kMaxFiles)
                break;
            if (info.size() > kMaxFileBytes)
                continue;
            // The same spelling as the loaders' skin folder + name.
            const QString file = folder + info.fileName();
            m_order.push_back(file);
            m_entries.insert(file, Entry());
        }
        m_pending = static_cast<int>(m_order.size());
        m_thread = std::thread([this] { Run(); });
    }

    ~SkinPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_thread.join();
    }

    SkinPrefetch(const SkinPrefetch&) = delete;
    SkinPrefetch& operator=(const SkinPrefetch&) = delete;

    const QCoreApplication* App() const { return m_app; }

    int Pending() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending;
    }

    bool Take(const QString& file, QImage* image)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(file);
        if (it == m_entries.end())
            return false;
        Entry& entry = it.value();
        switch (entry.state) {
        case Entry::kWaiting:
        case Entry::kDecoding: // not waited for: the thread may have no core for a while
            entry.state = Entry::kTaken;
            --m_pending;
            return false;
        case Entry::kReady:
            entry.state = Entry::kTaken;
            *image = std::move(entry.image);
            entry.image = QImage();
            return !image->isNull();
        default:
            return false; // taken before: the caller's cache has it or it did not load
        }
    }

private:
    struct Entry {
        enum State { kWaiting, kDecoding, kReady, kTaken } state = kWaiting;
        QImage image;
    };

    void Run()
    {
        // Behind the GUI thread: where the cores are busy, the GUI thread decodes what
        // it needs itself rather than sharing its core with pictures it may need later.
        // Not idle priority: ending waits for the file in hand, which must not starve.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        for (const QString& file : m_order) {
            Entry* entry = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                entry = &m_entries.find(file).value();
                if (entry->state != Entry::kWaiting)
                    continue;
                entry->state = Entry::kDecoding;
            }
            // What QPixmap's own loading reads: the format found from the file.
            QImage decoded = QImageReader(file).read();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (entry->state != Entry::kDecoding)
                continue; // the GUI thread took it over meanwhile
            entry->image = std::move(decoded);
            entry->state = Entry::kReady;
            --m_pending;
        }
    }

    const QCoreApplication* m_app;
    std::vector<QString> m_order;
    // Filled before the thread starts; afterwards only its entries change.
    QHash<QString, Entry> m_entries;
    mutable std::mutex m_mutex;
    int m_pending = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// Started, ended and asked on the GUI thread only.
std::unique_ptr<SkinPrefetch>& Current()
{
    static std::unique_ptr<SkinPrefetch>* current = new std::unique_ptr<SkinPrefetch>;
    return *current;
}

} // namespace

void SFStartSkinPrefetch()
{
    Current().reset();
    const QString folder = SFGetSkinPath();
    if (folder.isEmpty() || !QCoreApplication::instance())
        return;
    Current() = std::make_unique<SkinPrefetch>(folder, QCoreApplication::instance());
}

void SFEndSkinPrefetch()
{
    Current().reset();
}

int SFSkinPrefetchPending()
{
    return Current() ? Current()->Pending() : 0;
}

bool SFTakePrefetchedSkinImage(const QString& file, QImage* image)
{
    SkinPrefetch* prefetch = Current().get();
    if (!prefetch || prefetch->App() != QCoreApplication::instance())
        return false;
    return prefetch->Take(file, image);
}
