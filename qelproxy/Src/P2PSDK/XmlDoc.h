// Handles over a TinyXML document: every node of a parsed document gets one, kept in the
// node's user-data slot, so lookups hand out handles instead of TinyXML nodes.
#pragma once

#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLNode;
} // namespace tinyxml2

namespace Vantor {
namespace Qel {

class CXmlNode {
public:
    explicit CXmlNode(tinyxml2::XMLNode* node) : m_node(node) {}
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;

    tinyxml2::XMLNode* node() const { return m_node; }
    // The index-th child named exactly name (index 0 = first); a null name gives the
    // first child. Null when there is none.
    CXmlNode* child(const char* name, int index = 0) const;
    // The node's value: an element's name.
    const char* tag() const;
    // An element's text (its first child, when that is text); null when it has none.
    const char* text() const;

private:
    tinyxml2::XMLNode* m_node;
};

class CXmlDoc {
public:
    CXmlDoc();
    ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // 0, or -1 when the text is not XML or holds no node.
    int parse(const char* text);
    // Handle of the document's first node; null before a successful parse.
    CXmlNode* root() const { return m_root; }

private:
    void destroyHandles();

    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
    CXmlNode* m_root = nullptr;
    std::string m_text;
};

} // namespace Qel
} // namespace Vantor
