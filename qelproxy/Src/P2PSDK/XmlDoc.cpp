/*
 * Wraps a tinyxml2 document. parse gives each node reached from the first top-level node a heap
 * CXmlNode, stored in that node's user data, and handleOf reads it back. destroyHandles deletes
 * them before each parse and in the destructor, so handles stay valid until the next parse or the
 * document's end.
 */
#include "P2PSDK/XmlDoc.h"

#include <tinyxml2.h>

#include <cstring>
#include <vector>

namespace Vantor {
namespace Qel {

namespace {
CXmlNode* handleOf(tinyxml2::XMLNode* node) { return node ? static_cast<CXmlNode*>(node->GetUserData()) : nullptr; }
} // namespace

CXmlNode* CXmlNode::child(const char* name, int index) const
{
    if (!m_node)
        return nullptr;
    if (!name)
        return handleOf(m_node->FirstChild());
    int seen = 0;
    for (tinyxml2::XMLNode* c = m_node->FirstChild(); c; c = c->NextSibling()) {
        const char* value = c->Value();
        // seen counts only children with a matching name. For children a, b, a, name "a" with
        // index 1 returns the third child.
        if (value && strcmp(value, name) == 0 && seen++ == index)
            return handleOf(c);
    }
    return nullptr;
}

const char* CXmlNode::tag() const { return m_node ? m_node->Value() : nullptr; }

const char* CXmlNode::text() const
{
    const tinyxml2::XMLElement* e = m_node ? m_node->ToElement() : nullptr;
    return e ? e->GetText() : nullptr;
}

CXmlDoc::CXmlDoc() : m_doc(new tinyxml2::XMLDocument) {}

CXmlDoc::~CXmlDoc() { destroyHandles(); }

void CXmlDoc::destroyHandles()
{
    if (!m_root)
        return;
    // Walks the tree without recursion: nesting depth comes from the peer.
    std::vector<tinyxml2::XMLNode*> pending{m_root->node()};
    while (!pending.empty()) {
        tinyxml2::XMLNode* n = pending.back();
        pending.pop_back();
        for (tinyxml2::XMLNode* c = n->FirstChild(); c; c = c->NextSibling())
            pending.push_back(c);
        delete handleOf(n);
        // Clearing the slot keeps handleOf from returning a deleted handle afterwards.
        n->SetUserData(nullptr);
    }
    m_root = nullptr;
}

int CXmlDoc::parse(const char* text)
{
    destroyHandles();
    // A null text becomes empty, which tinyxml2 rejects, so the result is -1.
    m_text = text ? text : "";
    if (m_doc->Parse(m_text.c_str(), m_text.size()) != tinyxml2::XML_SUCCESS)
        return -1;
    tinyxml2::XMLNode* first = m_doc->FirstChild();
    if (!first)
        return -1;
    // Starts from the first top-level node alone and goes down through its children, so later
    // top-level siblings get no handle. Like destroyHandles, it uses no recursion.
    std::vector<tinyxml2::XMLNode*> pending{first};
    while (!pending.empty()) {
        tinyxml2::XMLNode* n = pending.back();
        pending.pop_back();
        n->SetUserData(new CXmlNode(n));
        for (tinyxml2::XMLNode* c = n->FirstChild(); c; c = c->NextSibling())
            pending.push_back(c);
    }
    m_root = handleOf(first);
    return 0;
}

} // namespace Qel
} // namespace Vantor
