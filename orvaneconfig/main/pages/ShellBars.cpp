#include "ShellBars.h"

std::shared_ptr<COtherToolEventImp> COtherToolEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInPage<COtherToolEventImp>(host, L"OtherTool");
}
