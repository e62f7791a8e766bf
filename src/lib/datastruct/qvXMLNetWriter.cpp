#include "datastruct/qvXMLNetWriter.h"

#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <exception>

#include <tinyxml.h>

qvXMLNetWriter::~qvXMLNetWriter() {
    try {
        endDocument();
    } catch (const std::exception&) {
        // A full payload loses the final opcode; the reader then stops at the end of the data.
    }
}

void qvXMLNetWriter::opcode(Opcode inCode) {
    const std::uint8_t theByte = inCode;
    itsWriter.writeBytes(&theByte, 1);
}

void qvXMLNetWriter::text(const char* inText) { itsWriter.writeCString(inText != nullptr ? inText : ""); }

void qvXMLNetWriter::writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) {
    if (itsEnded) return;
    opcode(kDeclaration);
    text(inVersion);
    text(inEncoding);
    text(inStandalone);
}

void qvXMLNetWriter::endDocument() {
    if (itsEnded) return;
    itsEnded = true;
    opcode(kEndDocument);
}

void qvXMLNetWriter::startElement(const char* inName) {
    if (itsEnded) return;
    opcode(kStartElement);
    text(inName);
}

void qvXMLNetWriter::endElement() {
    if (itsEnded) return;
    opcode(kEndElement);
}

void qvXMLNetWriter::writeText(const char* inText, bool inCData) {
    if (itsEnded) return;
    opcode(kText);
    itsWriter.writeBool(inCData);
    text(inText);
}

void qvXMLNetWriter::writeAttribute(const char* inName, const char* inValue) {
    if (itsEnded) return;
    opcode(kAttribute);
    text(inName);
    text(inValue);
}

void qvXMLNetWriter::writeComment(const char* inText) {
    if (itsEnded) return;
    opcode(kComment);
    text(inText);
}

void qvXMLNetWriter::startDocument(const char* inName) {
    if (itsEnded) return;
    opcode(kStartDocument);
    text(inName);
}

void qvXMLNetWriter::writeRaw(const char* inText) {
    if (itsEnded) return;
    opcode(kRaw);
    text(inText);
}

void qvXMLNetWriter::sendNode(const TiXmlNode& inNode) { writeXMLNode(*this, inNode); }

void readXMLStream(qvXMLWriter& ioWriter, qvNetReader& inReader) {
    while (inReader.good() && inReader.remaining() > 0) {
        switch (static_cast<std::uint8_t>(inReader.readChar())) {
        case qvXMLNetWriter::kEndDocument: return;
        case qvXMLNetWriter::kStartDocument: ioWriter.startDocument(inReader.getConstString()); break;
        case qvXMLNetWriter::kDeclaration: {
            const char* theVersion = inReader.getConstString();
            const char* theEncoding = inReader.getConstString();
            ioWriter.writeDeclaration(theVersion, theEncoding, inReader.getConstString());
            break;
        }
        case qvXMLNetWriter::kComment: ioWriter.writeComment(inReader.getConstString()); break;
        case qvXMLNetWriter::kStartElement: ioWriter.startElement(inReader.getConstString()); break;
        case qvXMLNetWriter::kEndElement: ioWriter.endElement(); break;
        case qvXMLNetWriter::kAttribute: {
            const char* theName = inReader.getConstString();
            ioWriter.writeAttribute(theName, inReader.getConstString());
            break;
        }
        case qvXMLNetWriter::kText: {
            const bool isCData = inReader.readBool();
            ioWriter.writeText(inReader.getConstString(), isCData);
            break;
        }
        case qvXMLNetWriter::kRaw: ioWriter.writeRaw(inReader.getConstString()); break;
        default: break;  // an opcode from a newer peer: skip its byte
        }
    }
}

void sendXMLTree(qvNetWriter& ioWriter, const TiXmlNode& inNode) {
    qvXMLNetWriter theWriter(ioWriter);
    for (const TiXmlNode* c = inNode.FirstChild(); c != nullptr; c = c->NextSibling()) theWriter.sendNode(*c);
    theWriter.endDocument();
}

void receiveXMLTree(qvNetReader& inReader, TiXmlNode* ioNode) {
    qvXMLTinyWriter theWriter(ioNode);
    readXMLStream(theWriter, inReader);
}
