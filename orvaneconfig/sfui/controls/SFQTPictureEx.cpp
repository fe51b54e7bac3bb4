/*
 * Shows a skin animation in a QLabel through one QMovie that is created with the label. Load
 * points the movie at a skin file and starts it. ShowWindow starts or stops playback together with
 * visibility. SetAnimation toggles playback only when the movie can read its file.
 */
#include "SFQTPictureEx.h"

#include <QMovie>

#include "SFControlKit.h"
#include "SFFactory.h"

CSFQTPictureEx::CSFQTPictureEx(ISFPictureExEvent* sink)
    : QLabel(nullptr), CSFPictureEx(sink), m_pMovie(nullptr)
{
    setAlignment(Qt::AlignCenter);
    // The Ignored size policy keeps the picture's own size from resizing the label, so geometry
    // comes only from Create and MoveWindow.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAutoFillBackground(true);
    m_pMovie = new QMovie(this);
}

CSFQTPictureEx::~CSFQTPictureEx()
{
    // The movie is a child of the label, and deleting it here also removes it from the label's
    // children.
    delete m_pMovie;
}

int CSFQTPictureEx::Create(const wchar_t*, unsigned long, const RECT& rect, void* parent, unsigned)
{
    // Text, style and id are ignored; RECT right and bottom go through the inclusive helper.
    SFSetGeometryInclusive(this, &rect);
    setParent(static_cast<QWidget*>(parent));
    return 1;
}

void CSFQTPictureEx::ShowWindow(int show)
{
    setVisible(show != 0);
    if (show)
        m_pMovie->start();
    else
        m_pMovie->stop();
}

void CSFQTPictureEx::MoveWindow(RECT* rect)
{
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

// Kept without effect: no screen moves this control by four numbers.
void CSFQTPictureEx::MoveWindow(int, int, int, int) {}

int CSFQTPictureEx::Load(const wchar_t* file, int)
{
    // Playback stops before the file changes, and setMovie runs on every load so the label shows
    // this movie.
    m_pMovie->stop();
    setMovie(m_pMovie);
    m_pMovie->setFileName(SFSkinFile(file ? std::wstring(file) : std::wstring()));
    m_pMovie->start();
    // Returns 1 whether or not the file could be read; SetAnimation is where that shows.
    return 1;
}

int CSFQTPictureEx::SetAnimation(int on)
{
    // Returns 0 when the movie has no readable file, and playback is left unchanged.
    if (!m_pMovie->isValid())
        return 0;
    if (on)
        m_pMovie->start();
    else
        m_pMovie->stop();
    return 1;
}

CSFPictureEx* CreateSFPictureEx(ISFPictureExEvent* sink)
{
    return new CSFQTPictureEx(sink);
}
