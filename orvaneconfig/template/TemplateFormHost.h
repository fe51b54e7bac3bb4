// What a template kind form asks of the screen that holds it (the template manager tab;
// tests give their own). The form keeps only a weak pointer to it.
#pragma once

class ITemplateFormHost {
public:
    virtual ~ITemplateFormHost() = default;
    // The window the form's page view is created under.
    virtual void* GetFormParentWnd() = 0;
    // The template name as the user typed it: at most size - 1 characters, terminated.
    virtual void GetTemplateName(wchar_t* name, int size) = 0;
};
