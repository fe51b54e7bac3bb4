// Label that plays an animated picture file from the skin folder.
#pragma once

#include <QLabel>

#include "SFMedia.h"

class QMovie;

// CreateSFPictureEx builds this class and hands it out as a CSFPictureEx.
class CSFQTPictureEx : public QLabel, public CSFPictureEx {
    Q_OBJECT

public:
    explicit CSFQTPictureEx(ISFPictureExEvent* sink);
    ~CSFQTPictureEx() override;

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    // Neither skinning nor own drawing applies here; both calls return 0.
    int SetSkin() override { return 0; }
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int Draw() override { return 0; }
    int Load(const wchar_t* file, int) override;
    int SetAnimation(int on) override;

    // Gives callers direct access to the movie that plays.
    QMovie* Movie() const { return m_pMovie; }

private:
    // Created in the constructor as a child of the label and deleted in the destructor.
    QMovie* m_pMovie;
};
