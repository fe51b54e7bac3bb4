// The read-only summary of one template beside the application tab's device tree: its
// name, the main and the extra stream's encode settings and the video settings, one
// caption and one value per row in a scrolled column. Nothing in it reacts to the user.
// The host creates it once, fills it from a template record and empties it again.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"
#include "TemplateInfo.h"

class CSFScrollArea;
class CSFStatic;
class CSFView;

class CTemplateInfoEventImp :
    public ISFViewEvent,
    public std::enable_shared_from_this<CTemplateInfoEventImp> {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_VIEW = 117 };
    // The rows, top to bottom as they are made; headings have no value.
    enum Row : int {
        ROW_NAME,
        ROW_MAIN_HEADING,
        ROW_MAIN_STREAM_TYPE,
        ROW_MAIN_CODE_MODE,
        ROW_MAIN_RESOLUTION,
        ROW_MAIN_FRAME_RATE,
        ROW_MAIN_BITRATE_CONTROL,
        ROW_MAIN_QUALITY,
        ROW_MAIN_BITRATE,
        ROW_MAIN_AUDIO_ENABLE,
        ROW_MAIN_AUDIO_ENCODE,
        ROW_MAIN_IFRAME,
        ROW_MAIN_SVC,
        ROW_EXTRA_HEADING,
        ROW_EXTRA_ENABLE,
        ROW_EXTRA_STREAM_TYPE,
        ROW_EXTRA_CODE_MODE,
        ROW_EXTRA_RESOLUTION,
        ROW_EXTRA_FRAME_RATE,
        ROW_EXTRA_BITRATE_CONTROL,
        ROW_EXTRA_QUALITY,
        ROW_EXTRA_BITRATE,
        ROW_EXTRA_AUDIO_ENABLE,
        ROW_EXTRA_AUDIO_ENCODE,
        ROW_EXTRA_IFRAME,
        ROW_EXTRA_SVC,
        ROW_VIDEO_HEADING,
        ROW_COLOR_MODE,
        ROW_BRIGHTNESS,
        ROW_CONTRAST,
        ROW_GAMMA,
        ROW_SATURATION,
        ROW_BLC_MODE,
        ROW_BLC_LEVEL, // "WDR:" or "HLC:"
        ROW_DAY_NIGHT,
        ROW_FILE_MANAGE,
        ROW_COUNT
    };
    static constexpr unsigned kBlack = 0;
    static constexpr unsigned kGrey = 0x808080;

    // Made in one allocation; its page view is created at once as a child of the host's
    // window (the host is looked at only then).
    static std::shared_ptr<CTemplateInfoEventImp> Create(std::shared_ptr<ISFViewEvent> host);
    ~CTemplateInfoEventImp() override;
    CTemplateInfoEventImp(const CTemplateInfoEventImp&) = delete;
    CTemplateInfoEventImp& operator=(const CTemplateInfoEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    // Shows every value of the record and lays the rows out again; a null record changes
    // nothing. Returns 0.
    int SetTemplateInfo(const tagTEMPLATEINFO* info);
    // Empties every value, gives back the caption "WDR:" and black text; the rows stay
    // where they stand. Returns 0.
    int ClearTemplateInfo();

    // For the host and tests.
    CSFScrollArea* GetScrollArea() const { return m_pScrollArea; }
    CSFStatic* GetCaption(int row) const;
    // Null for a heading.
    CSFStatic* GetValue(int row) const;

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    // The column keeps its size whatever the host does with the page.
    void OnSize(unsigned, int, int) override {}

private:
    CTemplateInfoEventImp() = default;
    int CreateView();
    // The visible rows in their order, 23 pixels apart, each static at exactly its box.
    void ArrangeControls();
    void SetValue(int row, const std::wstring& text);
    void SetValue(int row, int number);
    void SetRowColour(int row, unsigned colour);
    void SetRowsColour(int first, int last, unsigned colour);
    void FillBacklight(const tagTEMPLATEBLC& blc);
    void FillEncode(const tagTEMPLATEENCODE& encode);

    CSFView* m_pView = nullptr;
    std::weak_ptr<ISFViewEvent> m_wpOwner;
    CSFScrollArea* m_pScrollArea = nullptr;
    CSFStatic* m_pCaption[ROW_COUNT] = {};
    CSFStatic* m_pValue[ROW_COUNT] = {};
};
