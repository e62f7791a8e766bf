#pragma once
// XML over the wire: every writer operation becomes a one-byte opcode followed by NUL-terminated
// texts, written through a qvNetWriter; readXMLStream replays such a stream into any writer, so
// a tree built on one side can be rebuilt on the other. The stream has no length prefix: it ends
// with opcode 0.

#include "foundation/qvXMLWriter.h"

#include <cstdint>

class qvNetWriter;
class qvNetReader;
class TiXmlNode;

class qvXMLNetWriter : public qvXMLWriter {
public:
    enum Opcode : std::uint8_t {
        kEndDocument = 0,
        kStartDocument = 1,
        kDeclaration = 2,
        kComment = 3,
        kStartElement = 4,
        kEndElement = 5,
        kAttribute = 6,
        kText = 7,
        kRaw = 8,
    };

    // The net writer is not owned and must outlive this one.
    explicit qvXMLNetWriter(qvNetWriter& inWriter) : itsWriter(inWriter) {}
    // Ends the stream when endDocument was not called.
    ~qvXMLNetWriter() override;

    void writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) override;
    // Opcode 0; every later operation is ignored.
    void endDocument() override;
    void startElement(const char* inName) override;
    void endElement() override;
    void writeText(const char* inText, bool inCData) override;
    void writeAttribute(const char* inName, const char* inValue) override;
    void writeComment(const char* inText) override;
    void startDocument(const char* inName) override;
    void writeRaw(const char* inText) override;

    // The opcodes that replaying the node would produce (a document included).
    void sendNode(const TiXmlNode& inNode);
    bool isEnded() const { return itsEnded; }

private:
    void opcode(Opcode inCode);
    void text(const char* inText);

    qvNetWriter& itsWriter;
    bool itsEnded = false;
};

// Replays an opcode stream into the writer up to opcode 0; an unknown opcode byte is skipped.
// The replay stops at the end of the payload; a text cut off by it fails as every read does.
void readXMLStream(qvXMLWriter& ioWriter, qvNetReader& inReader);
// Sends every child of the node, then opcode 0.
void sendXMLTree(qvNetWriter& ioWriter, const TiXmlNode& inNode);
// Rebuilds the sent children under the node.
void receiveXMLTree(qvNetReader& inReader, TiXmlNode* ioNode);
