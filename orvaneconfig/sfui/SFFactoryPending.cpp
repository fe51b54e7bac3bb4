// Factories of the control kinds whose Qt classes are not in the tree yet: each
// answers null until its control lands, which then defines the factory beside its
// Qt class and removes it from here.
#include "SFFactory.h"

CSFRadioBox* CreateSFRadioBox(ISFRadioBoxEvent*) { return nullptr; }
CSFEditCtrl* CreateSFEditCtrl(ISFEditCtrlEvent*) { return nullptr; }
CSFComboBox* CreateSFComboBox(ISFComboBoxEvent*) { return nullptr; }
CSFTreeCtrl* CreateSFTreeCtrl(ISFTreeCtrlEvent*) { return nullptr; }
CSFIPAddressCtrl* CreateSFIPAddressCtrl(ISFIPAddressCtrlEvent*) { return nullptr; }
CSFMenu* CreateSFMenu(ISFMenuEvent*) { return nullptr; }
CSFScrollArea* CreateSFScrollArea(ISFScrollAreaEvent*) { return nullptr; }
CSFListCtrl* CreateSFListCtrl(ISFListCtrlEvent*) { return nullptr; }
CSFStatic* CreateSFStatic(ISFStaticEvent*) { return nullptr; }
CSFProgressCtrl* CreateSFProgressCtrl(ISFProgressCtrlEvent*) { return nullptr; }
CSFSliderCtrl* CreateSFSliderCtrl(ISFSliderCtrlEvent*) { return nullptr; }
CSFDateTimeCtrl* CreateSFDateTimeCtrl(ISFDateTimeCtrlEvent*, int) { return nullptr; }
CSFPictureCtrl* CreateSFPictureCtrl(ISFPictureCtrlEvent*) { return nullptr; }
CSFPictureEx* CreateSFPictureEx(ISFPictureExEvent*) { return nullptr; }
CSFVideoWindow* CreateSFVideoWindow(int, ISFVideoWindowEvent*, int, int) { return nullptr; }
CSFVideoInFocus* CreateSFVideoInFocus() { return nullptr; }
