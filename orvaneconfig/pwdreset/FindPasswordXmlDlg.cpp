/*
 * Adapts the shared request-file reset wizard to the find-password screen. FindVariant gives the
 * base a layout without the phone part, with its own height, a 255-character path limit and no
 * path-length rule. OwnerLink passes the wizard's step calls on to the IFindPasswordOwner, which
 * is held weakly. The two step initialisers clear the strength painting, and GetResetParam copies
 * out what the wizard accepted.
 */
#include "FindPasswordXmlDlg.h"

#include <algorithm>
#include <cstring>

// Hands the shared wizard's step calls on to the screen.
class CFindPasswordXmlDlg::OwnerLink : public IPwdResetXmlDlgOwner {
public:
    explicit OwnerLink(std::weak_ptr<IFindPasswordOwner> owner) : m_owner(std::move(owner)) {}
    // Maps the description request to the owner's StartGet2CodeInfo. Nothing happens once the
    // owner is gone.
    void StartGetPwdDescriptionXML() override
    {
        if (std::shared_ptr<IFindPasswordOwner> owner = m_owner.lock())
            owner->StartGet2CodeInfo();
    }
    int ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& createTime) override
    {
        std::shared_ptr<IFindPasswordOwner> owner = m_owner.lock();
        // The result is 1 only when the owner exists and accepts the file; a missing owner gives
        // 0.
        return owner && owner->ImportResetFile(codes, createTime) ? 1 : 0;
    }
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) override
    {
        std::shared_ptr<IFindPasswordOwner> owner = m_owner.lock();
        return owner && owner->CheckDevicesBySerial(codes);
    }

private:
    std::weak_ptr<IFindPasswordOwner> m_owner;
};

CFindPasswordXmlDlg::Variant CFindPasswordXmlDlg::FindVariant()
{
    Variant v;
    v.phonePart = false;
    v.height = CFindPasswordXmlDlg::kHeight;
    v.maxPath = CFindPasswordXmlDlg::kMaxPath;
    v.pathLengthRule = false;
    v.backKeepsState = true;
    return v;
}

CFindPasswordXmlDlg::CFindPasswordXmlDlg(std::weak_ptr<IFindPasswordOwner> owner)
    : CPwdResetXmlDlg(FindVariant()), m_link(std::make_shared<OwnerLink>(std::move(owner)))
{
    m_owner = m_link;
}

std::shared_ptr<CFindPasswordXmlDlg> CFindPasswordXmlDlg::Create(std::weak_ptr<IFindPasswordOwner> owner)
{
    // The parent is looked up before the owner is moved into the constructor. After the move,
    // owner would be empty.
    void* parent = nullptr;
    if (std::shared_ptr<IFindPasswordOwner> o = owner.lock())
        parent = o->GetParentWnd();
    std::shared_ptr<CFindPasswordXmlDlg> dlg(new CFindPasswordXmlDlg(std::move(owner)));
    dlg->InitDialog(parent);
    return dlg;
}

CFindPasswordXmlDlg::~CFindPasswordXmlDlg() = default;

void CFindPasswordXmlDlg::InitExportStep(bool, bool)
{
    // The two flags are ignored, and step 1 always starts with no strength bar painted.
    InitStep(1, false);
    PaintStrength(0);
}

void CFindPasswordXmlDlg::InitImportStep()
{
    InitStep(2, false);
    PaintStrength(0);
    // Shown but not yet usable: there is no export step behind a wizard started here
    // until the user has been to step 3.
    ShowBack(true);
    EnableBack(false);
}

void CFindPasswordXmlDlg::GetResetParam(char newPassword[33], std::string& creationTime,
                                        std::map<std::string, std::vector<std::string>>& codes) const
{
    std::memset(newPassword, 0, 33);
    // The 33 bytes are zeroed first, so at most 32 bytes are copied and the buffer always ends
    // with a zero.
    std::memcpy(newPassword, m_newPassword.data(), std::min<size_t>(m_newPassword.size(), 32));
    creationTime = m_creationTime;
    // std::map::insert adds entries, and keys already in codes keep their existing values.
    codes.insert(m_codes.begin(), m_codes.end());
}
