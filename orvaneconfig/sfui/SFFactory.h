// Factories and destroyers of the framework's controls and windows, and the
// application hooks. A factory returns the abstract interface of a new Qt object;
// a destroyer ends it (for controls owned by their Qt parent it does nothing).
#pragma once

#include "SFControl.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFWindow.h"

CSFButton* CreateSFButton(ISFButtonEvent* sink);
CSFCheckBox* CreateSFCheckBox(ISFCheckBoxEvent* sink);
CSFRadioBox* CreateSFRadioBox(ISFRadioBoxEvent* sink);
CSFEditCtrl* CreateSFEditCtrl(ISFEditCtrlEvent* sink);
CSFComboBox* CreateSFComboBox(ISFComboBoxEvent* sink);
CSFTreeCtrl* CreateSFTreeCtrl(ISFTreeCtrlEvent* sink);
CSFIPAddressCtrl* CreateSFIPAddressCtrl(ISFIPAddressCtrlEvent* sink);
CSFMenu* CreateSFMenu(ISFMenuEvent* sink);
CSFScrollArea* CreateSFScrollArea(ISFScrollAreaEvent* sink);
CSFListCtrl* CreateSFListCtrl(ISFListCtrlEvent* sink);
CSFStatic* CreateSFStatic(ISFStaticEvent* sink);
CSFProgressCtrl* CreateSFProgressCtrl(ISFProgressCtrlEvent* sink);
CSFSliderCtrl* CreateSFSliderCtrl(ISFSliderCtrlEvent* sink);
// mode: 0 date, 1 time with seconds, 2 time without.
CSFDateTimeCtrl* CreateSFDateTimeCtrl(ISFDateTimeCtrlEvent* sink, int mode);
CSFPictureCtrl* CreateSFPictureCtrl(ISFPictureCtrlEvent* sink);
CSFPictureEx* CreateSFPictureEx(ISFPictureExEvent* sink);
// parent becomes the Qt parent; windowFlags go to the dialog's constructor (0, or 3
// for the notification window).
CSFDialog* CreateSFDialog(ISFDialogEvent* sink, void* parent, int windowFlags);
CSFDialog* CreateSFMainWindow(ISFDialogEvent* sink, void* parent);
CSFView* CreateSFView(ISFViewEvent* sink);
CSFVideoWindow* CreateSFVideoWindow(int first, ISFVideoWindowEvent* sink, int rows, int columns);
CSFVideoInFocus* CreateSFVideoInFocus();
CSFHorizontalScene* CreateSFHorizontalScene();
CSFSimulationScene* CreateSFSimulationScene();
// The time-line panel for the sink (null: it reports nothing).
CSFPlayProgressPanel* CreateSFPlayProgressPanel(IPlayProgressEvent* sink);

// Delete the Qt object (null does nothing).
void DestroySFButton(CSFButton* button);
void DestroySFDialog(CSFDialog* dialog);
// Do nothing: the control is a child of its parent widget.
void DestroySFComboBox(CSFComboBox* combo);
void DestroySFEditCtrl(CSFEditCtrl* edit);
void DestroySFRadioBox(CSFRadioBox* radio);
void DestroySFSliderCtrl(CSFSliderCtrl* slider);
void DestroySFStatic(CSFStatic* text);
void DestroySFView(CSFView* view);

// Start-up and shut-down hooks (the latter after the event loop); nothing to do.
void SFInitialize();
void SFUninitialize();
