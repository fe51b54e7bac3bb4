// The four kind forms of the template manager. They differ only in their traits
// (TemplateKindForm.h); Create makes the form with its hidden page view under the host's
// window, already built and settled.
#pragma once

#include <memory>

#include "TemplateKindForm.h"

class CTemplateIPCEventImp : public CTemplateKindForm {
public:
    static const TemplateKindTraits kTraits;
    static std::shared_ptr<CTemplateIPCEventImp> Create(std::weak_ptr<ITemplateFormHost> host)
    {
        return MakeForm<CTemplateIPCEventImp>(std::move(host));
    }

protected:
    explicit CTemplateIPCEventImp(std::weak_ptr<ITemplateFormHost> host) : CTemplateKindForm(kTraits, std::move(host))
    {
    }
};

class CTemplateNVREventImp : public CTemplateKindForm {
public:
    static const TemplateKindTraits kTraits;
    static std::shared_ptr<CTemplateNVREventImp> Create(std::weak_ptr<ITemplateFormHost> host)
    {
        return MakeForm<CTemplateNVREventImp>(std::move(host));
    }

protected:
    explicit CTemplateNVREventImp(std::weak_ptr<ITemplateFormHost> host) : CTemplateKindForm(kTraits, std::move(host))
    {
    }
};

class CTemplateDVREventImp : public CTemplateKindForm {
public:
    static const TemplateKindTraits kTraits;
    static std::shared_ptr<CTemplateDVREventImp> Create(std::weak_ptr<ITemplateFormHost> host)
    {
        return MakeForm<CTemplateDVREventImp>(std::move(host));
    }

protected:
    explicit CTemplateDVREventImp(std::weak_ptr<ITemplateFormHost> host) : CTemplateKindForm(kTraits, std::move(host))
    {
    }
};

class CTemplateSDEventImp : public CTemplateKindForm {
public:
    static const TemplateKindTraits kTraits;
    static std::shared_ptr<CTemplateSDEventImp> Create(std::weak_ptr<ITemplateFormHost> host)
    {
        return MakeForm<CTemplateSDEventImp>(std::move(host));
    }

protected:
    explicit CTemplateSDEventImp(std::weak_ptr<ITemplateFormHost> host) : CTemplateKindForm(kTraits, std::move(host)) {}
};
