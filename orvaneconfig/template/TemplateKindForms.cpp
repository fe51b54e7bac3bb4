/*
 * Gives the IPC, NVR, DVR and SD forms their traits, the one place where the four kinds differ.
 * The field order follows TemplateKindTraits.
 */
#include "TemplateKindForms.h"

const TemplateKindTraits CTemplateIPCEventImp::kTraits = {L"TemplateIPC", 118, "IPC", true, false, true};
const TemplateKindTraits CTemplateNVREventImp::kTraits = {L"TemplateNVR", 121, "NVR", false, true, false};
const TemplateKindTraits CTemplateDVREventImp::kTraits = {L"TemplateDVR", 119, "DVR", false, true, false};
const TemplateKindTraits CTemplateSDEventImp::kTraits = {L"TemplateSD", 120, "SD", false, true, true};
