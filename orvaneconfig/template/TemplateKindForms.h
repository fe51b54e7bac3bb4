// The four kind forms of the template manager. They differ only in their traits
// (TemplateKindForm.h); Create makes the form with its hidden page view under the host's
// window, already built and settled.
#pragma once

#include <memory>

#include "TemplateKindForm.h"

// A kind's form class: Create and the constructor over the kind's kTraits.
template <class Kind> class CTemplateKindFormOf : public CTemplateKindForm {
public:
    static std::shared_ptr<Kind> Create(std::weak_ptr<ITemplateFormHost> host)
    {
        return MakeForm<Kind>(std::move(host));
    }

protected:
    explicit CTemplateKindFormOf(std::weak_ptr<ITemplateFormHost> host)
        : CTemplateKindForm(Kind::kTraits, std::move(host))
    {
    }
};

class CTemplateIPCEventImp : public CTemplateKindFormOf<CTemplateIPCEventImp> {
public:
    static const TemplateKindTraits kTraits;

protected:
    using CTemplateKindFormOf::CTemplateKindFormOf;
};

class CTemplateNVREventImp : public CTemplateKindFormOf<CTemplateNVREventImp> {
public:
    static const TemplateKindTraits kTraits;

protected:
    using CTemplateKindFormOf::CTemplateKindFormOf;
};

class CTemplateDVREventImp : public CTemplateKindFormOf<CTemplateDVREventImp> {
public:
    static const TemplateKindTraits kTraits;

protected:
    using CTemplateKindFormOf::CTemplateKindFormOf;
};

class CTemplateSDEventImp : public CTemplateKindFormOf<CTemplateSDEventImp> {
public:
    static const TemplateKindTraits kTraits;

protected:
    using CTemplateKindFormOf::CTemplateKindFormOf;
};
